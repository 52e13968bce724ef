// Storage size of an array shape, checked against overflow, and the end of the process when storage cannot be had.
#include "tarn_utils/arrays/farray.hpp"

#include <cstdint>

#include "tarn_utils/common/stop_process.hpp"

namespace tarn::detail {

void out_of_memory() { stop_process("FATAL ERROR: Out of memory: the array storage could not be obtained."); }

std::size_t checked_byte_count(const std::int32_t* extents, int rank, std::size_t width) {
  for (int k = 0; k < rank; ++k) {
    if (extents[k] <= 0) return 1;
  }
  // Exact product, checked against 2^63 - 1 before any storage is requested.
  constexpr unsigned long long limit = 9223372036854775807ULL;
  unsigned long long bytes = width;
  for (int k = 0; k < rank; ++k) {
    const auto e = static_cast<unsigned long long>(extents[k]);
    if (bytes > limit / e) {
      // The first two sentences are a fixed text, kept as worded.
      stop_process(
          "FATAL ERROR: Attempt to allocate negative amount of memory. Possible integer overflow "
          "(the requested array exceeds 2^63 - 1 bytes).");
    }
    bytes *= e;
  }
  if (bytes > static_cast<unsigned long long>(SIZE_MAX)) out_of_memory();
  return static_cast<std::size_t>(bytes);
}

}  // namespace tarn::detail
