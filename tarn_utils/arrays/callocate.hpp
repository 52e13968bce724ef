// The allocation family: new storage of a requested shape, every element set to
// a fill value or to zero.
// Fails: storage that cannot be obtained, or beyond 2^63 - 1 bytes, ends the process (status 3).
#pragma once

#include <optional>

#include "tarn_utils/arrays/farray.hpp"
#include "tarn_utils/arrays/kind_rank_macros.hpp"

namespace tarn {

// Releases what the handle holds, allocates extents (lower bounds 1, negative
// extents count as 0) and sets every element to fill, or to zero.
template <class T, int R>
void callocate(FArray<T, R>& array, const Extents<R>& extents, std::optional<T> fill = std::nullopt) {
  array.allocate(extents, fill.value_or(T{}));
}

template <class T>
void callocate(FArray<T, 1>& array, std::int32_t extent, std::optional<T> fill = std::nullopt) {
  array.allocate(Extents<1>{extent}, fill.value_or(T{}));
}

// Named members: callocate_1d_eightbytereal .. callocate_7d_onebyteint.
#define TARN_CALLOCATE_MEMBER(R, KIND)                                                   \
  inline void callocate_##R##d_##KIND(FArray<KIND, R>& array, const Extents<R>& extents, \
                                      std::optional<KIND> fill = std::nullopt) {         \
    callocate<KIND, R>(array, extents, fill);                                            \
  }
TARN_FOR_EACH_RANK_KIND(TARN_CALLOCATE_MEMBER)
#undef TARN_CALLOCATE_MEMBER

// Rank 1 also takes a single extent.
#define TARN_CALLOCATE_1D(KIND)                                                \
  inline void callocate_1d_##KIND(FArray<KIND, 1>& array, std::int32_t extent, \
                                  std::optional<KIND> fill = std::nullopt) {   \
    callocate<KIND>(array, extent, fill);                                      \
  }
TARN_FOR_EACH_KIND(TARN_CALLOCATE_1D)
#undef TARN_CALLOCATE_1D

}  // namespace tarn
