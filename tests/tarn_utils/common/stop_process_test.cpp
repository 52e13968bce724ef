#include "tarn_utils/common/stop_process.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/child_process.hpp"

namespace tarn {
namespace {

TEST(StopProcess, LineComesAfterWhatWasWrittenAndTheStatusIsThree) {
  struct Case {
    const char* name;
    std::string written;  // on standard output before the stop
    std::string line;
    std::string shown;  // standard output and error together, in order of arrival
  } cases[] = {
      {"whole lines before", "progress 1\nprogress 2\n", "FATAL ERROR: stop",
       "progress 1\nprogress 2\nFATAL ERROR: stop\n"},
      {"unfinished line before", "partial", "stop", "partialstop\n"},
      {"nothing before, empty line", "", "", "\n"},
      {"bytes kept as they are", "", std::string("a\0b\x01\xff", 5), std::string("a\0b\x01\xff\n", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = test_support::run_in_child([&] {
      // Standard error into the file of standard output: the file shows the
      // order in which the bytes of both arrived. Standard output to a file
      // is fully buffered, so what was written sits in the buffer until the stop.
      ::dup2(1, 2);
      std::fwrite(c.written.data(), 1, c.written.size(), stdout);
      stop_process(c.line);
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, c.shown);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace tarn
