// The message service: levels, routine labels, verbosity from TARN_MSG_MODE,
// an optional log file and the worst severity reported as exit status.
// Fails: a fatal message, or a log file that cannot be written, ends the process with status 3.
#pragma once

#include <cstdint>
#include <string_view>

#include "tarn_utils/common/fixed_text.hpp"

namespace tarn {

// Message levels.
inline constexpr std::int32_t msg_text = 0;
inline constexpr std::int32_t msg_info = 1;
inline constexpr std::int32_t msg_warn = 2;
inline constexpr std::int32_t msg_diag = 3;
inline constexpr std::int32_t msg_error = 4;
inline constexpr std::int32_t msg_fatal = 8;
inline constexpr std::int32_t msg_bare = 16;

// Verbosity modes.
inline constexpr std::int32_t msg_quiet = 0;
inline constexpr std::int32_t msg_normal = 10;
inline constexpr std::int32_t msg_verbose = 20;

namespace messages {
// Process-wide state of the service.
inline FixedText<1024> msg_routine;
inline FixedText<1024> msg_program;
inline FixedText<1024> msg_addinfo;
inline FixedText<1024> msg_logfile;
inline std::int32_t msg_mode = msg_normal;
inline bool msg_mode_read = false;
inline std::int32_t msg_exit_status = 0;

void message_set_logfile(std::string_view logfile);
void message_get_tarnversion(std::int32_t& v1, std::int32_t& v2, std::int32_t& v3, std::int32_t& v4);

// Puts the state back to its start values (for tests that run several
// "processes" in one).
void reset_for_testing();
}  // namespace messages

using messages::msg_exit_status;

// Escapes in text (message and fatal): seven two-character sequences, a
// backslash and one character ("\\n" in C++ source for \n), are replaced one
// kind after the other in this order: \a (bell, 7), \b (backspace, 8),
// \t (tab, 9), \n (line feed, 10), \' (apostrophe), \" (quotation mark),
// \\ (backslash). On the terminal the backslash becomes that character and
// the second character a blank; in the log file both become blanks. Any other
// backslash stays. Trailing blanks are dropped before and after, so a text
// ending in \n leaves an empty line after it on the terminal and ends plainly
// in the log file. By the order, the three characters \\n give a backslash
// and a line feed.
//
// Reports one message; a fatal message ends the process with msg_exit_status.
void message(std::int32_t level, std::string_view text);
// Reports text at msg_fatal and ends the process with msg_exit_status (3).
[[noreturn]] void fatal(std::string_view text);
void message_set_routine(std::string_view routine);

}  // namespace tarn
