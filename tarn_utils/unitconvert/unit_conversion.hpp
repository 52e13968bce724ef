// Unit conversion: the unit vocabulary (unit texts to a slope and an offset)
// and the conversion of single values and of arrays of rank 1 to 7 in the six
// element kinds between two unit texts.
//
// Unit texts are fixed-length, blank-padded texts. An in/out unit text is held
// in a std::string whose current size() is its fixed length: assigning another
// text to it cuts that text or pads it with blanks to this length.
// Fails: a data_out too small for data_in is fatal (status 3); otherwise warnings or values left unconverted.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tarn_utils/arrays/farray.hpp"
#include "tarn_utils/arrays/kind_rank_macros.hpp"

namespace tarn {

// Slope and offset of the linear map from unit from_unit to unit to_unit:
// target value = source value * slope + offset. Always sets both (1 and 0 when
// a unit is not known). A source unit outside the vocabulary writes three
// warning lines on standard output (exit status untouched); a target unit the
// source unit's group does not list gives 1 and 0 silently.
void tarn_unit_conversion(std::string_view from_unit, std::string_view to_unit, double& slope, double& offset);

namespace detail {

// Outcome of looking two unit texts up in the vocabulary.
enum class UnitMatch {
  listed,          // the target is a name of the source's group or one of its targets
  unknown_source,  // the source is in no group (its warning has been written)
  unknown_target,  // the source's group does not convert to the target (nothing written)
};

// The vocabulary lookup behind tarn_unit_conversion. When from_norm / to_norm
// are given they receive the normalised texts (without trailing blanks).
UnitMatch unit_lookup(std::string_view from_unit, std::string_view to_unit, double& slope, double& offset,
                      std::string* from_norm = nullptr, std::string* to_norm = nullptr);

// The decision shared by every conversion member, with the unit texts as the
// caller passed them. When no conversion applies (blank or "1" texts, equal
// texts, a unit the vocabulary cannot convert between) unit_out is
// overwritten with unit_in (cut or blank-padded to unit_out's length) and the
// result is false: the values are then copied unchanged. A unit_in that has to
// be cut into a non-empty unit_out gives a warning through the message
// service, since the cut text may name another unit ("ms" cut to "m").
// Otherwise slope and offset are set, unit_out is left alone and the result is
// true.
bool plan_unit_conversion(std::string_view unit_in, std::string& unit_out, double& slope, double& offset);

// One warning through the message service about integer results that did not
// fit their kind and were saturated.
void report_unfitted(std::int64_t count, const char* kind, std::string_view unit_in, std::string_view unit_out);

// Programming error: data_out does not cover data_in (a fatal message).
[[noreturn]] void report_too_small(int dim, std::int64_t extent_out, std::int64_t extent_in);

// value * slope + offset in 64-bit floating point, stored back in the kind:
// floats rounded to 32 bits, integers truncated toward zero. An integer result
// that is not a number (stored as 0) or lies outside its kind (stored as the
// nearest limit) counts in `unfitted`.
template <class T>
inline T convert_value(T value, double slope, double offset, std::int64_t& unfitted) {
  const double x = (static_cast<double>(value) * slope) + offset;
  if constexpr (std::is_same_v<T, double>) {
    return x;
  } else if constexpr (std::is_same_v<T, float>) {
    // Results at or beyond the rounding boundary above the largest float go to
    // infinity (as round-to-nearest does), without an out-of-range cast.
    constexpr float inf = std::numeric_limits<float>::infinity();
    if (std::fabs(x) >= 0x1.ffffffp127) return x > 0 ? inf : -inf;
    return static_cast<float>(x);
  } else {
    constexpr double limit = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;  // 2^(bits-1), exact
    if (std::isnan(x)) {
      ++unfitted;
      return T{0};
    }
    const double t = std::trunc(x);
    if (t >= limit) {
      ++unfitted;
      return std::numeric_limits<T>::max();
    }
    if (t < -limit) {
      ++unfitted;
      return std::numeric_limits<T>::min();
    }
    return static_cast<T>(t);
  }
}

// Walks data_in and data_out together over data_in's extents (column-major,
// dimension 1 innermost) and applies f(in_element, out_element).
template <class T, int R, class F>
inline void walk_pair(FArrayView<const T, R> in, FArrayView<T, R> out, F&& f) {
  if (in.size() == 0) return;
  const std::int64_t n1 = in.extent(1), si1 = in.stride(1), so1 = out.stride(1);
  std::array<std::int64_t, R> idx{};
  while (true) {
    const T* pi = in.base();
    T* po = out.base();
    for (int k = 1; k < R; ++k) {
      pi += idx[k] * in.stride(k + 1);
      po += idx[k] * out.stride(k + 1);
    }
    for (std::int64_t i = 0; i < n1; ++i) f(pi[i * si1], po[i * so1]);
    int k = 1;
    while (k < R && ++idx[k] == in.extent(k + 1)) idx[k++] = 0;
    if (k >= R) return;
  }
}

}  // namespace detail

// One value.
template <class T>
void ut_converts(T value, std::string_view unit_in, T& value_out, std::string& unit_out) {
  static_assert(is_element_kind_v<T>, "one of the six element kinds");
  double slope = 1.0, offset = 0.0;
  if (!detail::plan_unit_conversion(unit_in, unit_out, slope, offset)) {
    value_out = value;
    return;
  }
  std::int64_t unfitted = 0;
  value_out = detail::convert_value(value, slope, offset, unfitted);
  if (unfitted > 0) detail::report_unfitted(unfitted, kind_name<T>(), unit_in, unit_out);
}

// Arrays: writes exactly the block of data_in's extents into data_out (the
// caller's storage, at least data_in's extents in every dimension; both may be
// strided sections). A data_out that does not cover data_in is a fatal error,
// also when data_in has no elements (a negative extent counts as 0).
template <class T, int R>
void ut_converta(FArrayView<const T, R> data_in, std::string_view unit_in, FArrayView<T, R> data_out,
                 std::string& unit_out) {
  static_assert(is_element_kind_v<T>, "one of the six element kinds");
  for (int k = 1; k <= R; ++k) {
    const std::int64_t in = std::max<std::int64_t>(data_in.extent(k), 0);
    const std::int64_t out = std::max<std::int64_t>(data_out.extent(k), 0);
    if (out < in) detail::report_too_small(k, out, in);
  }
  double slope = 1.0, offset = 0.0;
  if (!detail::plan_unit_conversion(unit_in, unit_out, slope, offset)) {
    detail::walk_pair<T, R>(data_in, data_out, [](const T& a, T& b) { b = a; });
    return;
  }
  std::int64_t unfitted = 0;
  detail::walk_pair<T, R>(data_in, data_out,
                          [&](const T& a, T& b) { b = detail::convert_value(a, slope, offset, unfitted); });
  if (unfitted > 0) detail::report_unfitted(unfitted, kind_name<T>(), unit_in, unit_out);
}

template <class T, int R>
void ut_converta(FArrayView<T, R> data_in, std::string_view unit_in, FArrayView<T, R> data_out, std::string& unit_out) {
  ut_converta<T, R>(FArrayView<const T, R>(data_in.base(), data_in.extents(), data_in.strides()), unit_in, data_out,
                    unit_out);
}

template <class T, int R>
void ut_converta(const FArray<T, R>& data_in, std::string_view unit_in, FArray<T, R>& data_out, std::string& unit_out) {
  ut_converta<T, R>(data_in.view(), unit_in, data_out.view(), unit_out);
}

// Array handle in, newly allocated storage out (lower bounds 1, data_in's
// extents). The results are computed before data_out takes the new storage, so
// data_in and data_out may be the same handle; what data_out held is released.
template <class T, int R>
void ut_convertp(const FArray<T, R>& data_in, std::string_view unit_in, FArray<T, R>& data_out, std::string& unit_out) {
  static_assert(is_element_kind_v<T>, "one of the six element kinds");
  double slope = 1.0, offset = 0.0;
  const bool convert = detail::plan_unit_conversion(unit_in, unit_out, slope, offset);
  Extents<R> ext{};
  for (int k = 0; k < R; ++k) ext[k] = static_cast<std::int32_t>(data_in.extent(k + 1));
  Extents<R> one{};
  one.fill(1);
  FArray<T, R> result;
  result.allocate_bounds(one, ext);
  const std::int64_t n = data_in.allocated() ? data_in.size() : 0;
  const T* src = data_in.data();
  T* dst = result.data();
  if (!convert) {
    for (std::int64_t i = 0; i < n; ++i) dst[i] = src[i];
  } else {
    std::int64_t unfitted = 0;
    for (std::int64_t i = 0; i < n; ++i) dst[i] = detail::convert_value(src[i], slope, offset, unfitted);
    if (unfitted > 0) detail::report_unfitted(unfitted, kind_name<T>(), unit_in, unit_out);
  }
  data_out = std::move(result);
}

// Named members: ut_converts_<kind>, ut_converta_<r>d_<kind>, ut_convertp_<r>d_<kind>.
// KIND names an element type: it cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TARN_UT_CONVERTS_MEMBER(KIND)                                                                            \
  inline void ut_converts_##KIND(KIND value, std::string_view unit_in, KIND& value_out, std::string& unit_out) { \
    ut_converts<KIND>(value, unit_in, value_out, unit_out);                                                      \
  }
TARN_FOR_EACH_KIND(TARN_UT_CONVERTS_MEMBER)
#undef TARN_UT_CONVERTS_MEMBER

#define TARN_UT_CONVERTA_MEMBER(R, KIND)                                                             \
  inline void ut_converta_##R##d_##KIND(FArrayView<const KIND, R> data_in, std::string_view unit_in, \
                                        FArrayView<KIND, R> data_out, std::string& unit_out) {       \
    ut_converta<KIND, R>(data_in, unit_in, data_out, unit_out);                                      \
  }                                                                                                  \
  inline void ut_converta_##R##d_##KIND(FArrayView<KIND, R> data_in, std::string_view unit_in,       \
                                        FArrayView<KIND, R> data_out, std::string& unit_out) {       \
    ut_converta<KIND, R>(data_in, unit_in, data_out, unit_out);                                      \
  }                                                                                                  \
  inline void ut_converta_##R##d_##KIND(const FArray<KIND, R>& data_in, std::string_view unit_in,    \
                                        FArray<KIND, R>& data_out, std::string& unit_out) {          \
    ut_converta<KIND, R>(data_in, unit_in, data_out, unit_out);                                      \
  }                                                                                                  \
  inline void ut_convertp_##R##d_##KIND(const FArray<KIND, R>& data_in, std::string_view unit_in,    \
                                        FArray<KIND, R>& data_out, std::string& unit_out) {          \
    ut_convertp<KIND, R>(data_in, unit_in, data_out, unit_out);                                      \
  }
TARN_FOR_EACH_RANK_KIND(TARN_UT_CONVERTA_MEMBER)
#undef TARN_UT_CONVERTA_MEMBER
// NOLINTEND(bugprone-macro-parentheses)

}  // namespace tarn
