#include "tarn_utils/common/stop_process.hpp"

#include <cstdio>
#include <cstdlib>

namespace tarn {

void stop_process(std::string_view line) {
  // What the program wrote before stays ahead of the report.
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(3);
}

}  // namespace tarn
