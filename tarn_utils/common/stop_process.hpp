// Ending the process where the message service cannot run: no free unit, no
// memory, an unwritable log file, or a driver's report about its own files.
// Fatal reports that can go through the service use fatal() in
// tarn_utils/messages/messages.hpp instead. Of the ways memory runs out,
// array storage (farray.hpp) stops here; the standard containers throw
// std::bad_alloc, which the drivers report through io_failure().
// Fails: never returns; ends the process with status 3.
#pragma once

#include <string_view>

namespace tarn {

// Flushes standard output, writes line and a line feed on standard error and
// ends the process with status 3. line is written byte for byte.
[[noreturn]] void stop_process(std::string_view line);

}  // namespace tarn
