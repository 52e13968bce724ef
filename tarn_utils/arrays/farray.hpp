// Arrays of rank 1 to 7 in the six element kinds: column-major, contiguous,
// carrying their bounds (lower bound 1 unless set otherwise).
// Fails: storage that cannot be obtained ends the process (status 3); indices and shapes are not checked.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

namespace tarn {

// Element kinds.
using eightbytereal = double;
using fourbytereal = float;
using eightbyteint = std::int64_t;
using fourbyteint = std::int32_t;
using twobyteint = std::int16_t;
using onebyteint = std::int8_t;

template <class T>
inline constexpr bool is_element_kind_v =
    std::is_same_v<T, eightbytereal> || std::is_same_v<T, fourbytereal> || std::is_same_v<T, eightbyteint> ||
    std::is_same_v<T, fourbyteint> || std::is_same_v<T, twobyteint> || std::is_same_v<T, onebyteint>;

// Name of an element kind, as used in member names and messages.
template <class T>
constexpr const char* kind_name() {
  if constexpr (std::is_same_v<T, eightbytereal>) return "eightbytereal";
  else if constexpr (std::is_same_v<T, fourbytereal>) return "fourbytereal";
  else if constexpr (std::is_same_v<T, eightbyteint>) return "eightbyteint";
  else if constexpr (std::is_same_v<T, fourbyteint>) return "fourbyteint";
  else if constexpr (std::is_same_v<T, twobyteint>) return "twobyteint";
  else return "onebyteint";
}

template <int R>
using Extents = std::array<std::int32_t, R>;

// Non-owning view of an array of rank R, with a stride per dimension (in
// elements); serves array sections (every k-th element) as well as whole arrays.
// Indices are 1-based within the view.
template <class T, int R>
class FArrayView {
 public:
  static_assert(R >= 1 && R <= 7, "rank 1 to 7");
  FArrayView() = default;
  FArrayView(T* base, const std::array<std::int64_t, R>& extents, const std::array<std::int64_t, R>& strides)
      : base_(base), extents_(extents), strides_(strides) {}
  // Contiguous column-major view.
  FArrayView(T* base, const std::array<std::int64_t, R>& extents) : base_(base), extents_(extents) {
    std::int64_t s = 1;
    for (int k = 0; k < R; ++k) {
      strides_[k] = s;
      s *= extents_[k] > 0 ? extents_[k] : 0;
    }
  }
  static constexpr int rank() { return R; }
  T* base() const { return base_; }
  // Extent and stride of dimension k (1-based k).
  std::int64_t extent(int k) const { return extents_[k - 1]; }
  std::int64_t stride(int k) const { return strides_[k - 1]; }
  const std::array<std::int64_t, R>& extents() const { return extents_; }
  const std::array<std::int64_t, R>& strides() const { return strides_; }
  std::int64_t size() const {
    std::int64_t n = 1;
    for (auto e : extents_) n *= e > 0 ? e : 0;
    return n;
  }
  bool contiguous() const {
    std::int64_t s = 1;
    for (int k = 0; k < R; ++k) {
      if (extents_[k] > 1 && strides_[k] != s) return false;
      s *= extents_[k] > 0 ? extents_[k] : 0;
    }
    return true;
  }
  template <class... I>
  T& operator()(I... idx) const {
    static_assert(sizeof...(I) == R, "one index per dimension");
    const std::array<std::int64_t, R> ii{static_cast<std::int64_t>(idx)...};
    std::int64_t off = 0;
    for (int k = 0; k < R; ++k) off += (ii[k] - 1) * strides_[k];
    return base_[off];
  }
  // Calls f(element&) for every element in column-major order.
  template <class F>
  void for_each(F&& f) const {
    if (size() == 0) return;
    std::array<std::int64_t, R> i{};
    while (true) {
      std::int64_t off = 0;
      for (int k = 0; k < R; ++k) off += i[k] * strides_[k];
      f(base_[off]);
      int k = 0;
      while (k < R && ++i[k] == extents_[k]) i[k++] = 0;
      if (k == R) return;
    }
  }

 private:
  T* base_ = nullptr;
  std::array<std::int64_t, R> extents_{};
  std::array<std::int64_t, R> strides_{};
};

// Owning array handle of rank R: holds no storage, or contiguous column-major
// storage with a lower and an upper bound per dimension.
template <class T, int R>
class FArray {
 public:
  static_assert(R >= 1 && R <= 7, "rank 1 to 7");
  using value_type = T;
  FArray() = default;
  // Allocated with lower bounds 1 and the given extents, every element set to fill.
  explicit FArray(const Extents<R>& extents, T fill = T{}) { allocate(extents, fill); }
  FArray(FArray&&) noexcept = default;
  FArray& operator=(FArray&&) noexcept = default;
  FArray(const FArray& o) { *this = o; }
  FArray& operator=(const FArray& o) {
    if (this == &o) return *this;
    if (!o.allocated_) {
      deallocate();
      return *this;
    }
    allocate_bounds(o.lower_, o.upper_);
    std::copy_n(o.data_.get(), o.size(), data_.get());
    return *this;
  }

  static constexpr int rank() { return R; }
  bool allocated() const { return allocated_; }
  // Bounds and extent of dimension k (1-based k).
  std::int32_t lbound(int k) const { return lower_[k - 1]; }
  std::int32_t ubound(int k) const { return upper_[k - 1]; }
  std::int64_t extent(int k) const {
    const std::int64_t e = static_cast<std::int64_t>(upper_[k - 1]) - lower_[k - 1] + 1;
    return e > 0 ? e : 0;
  }
  std::int64_t size() const {
    if (!allocated_) return 0;
    std::int64_t n = 1;
    for (int k = 1; k <= R; ++k) n *= extent(k);
    return n;
  }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::span<T> flat() { return {data_.get(), static_cast<std::size_t>(size())}; }
  std::span<const T> flat() const { return {data_.get(), static_cast<std::size_t>(size())}; }
  // 1-D arrays read as spans (0-based) in library interfaces.
  operator std::span<T>() requires(R == 1) { return flat(); }
  operator std::span<const T>() const requires(R == 1) { return flat(); }

  FArrayView<T, R> view() {
    std::array<std::int64_t, R> e{};
    for (int k = 0; k < R; ++k) e[k] = extent(k + 1);
    return FArrayView<T, R>(data_.get(), e);
  }
  FArrayView<const T, R> view() const {
    std::array<std::int64_t, R> e{};
    for (int k = 0; k < R; ++k) e[k] = extent(k + 1);
    return FArrayView<const T, R>(data_.get(), e);
  }

  // Element at indices within the bounds (column-major).
  template <class... I>
  T& operator()(I... idx) {
    return data_[offset({static_cast<std::int64_t>(idx)...})];
  }
  template <class... I>
  const T& operator()(I... idx) const {
    return data_[offset({static_cast<std::int64_t>(idx)...})];
  }

  // Releases any storage, then allocates with lower bounds 1 and the given
  // extents (negative extents count as 0) and sets every element to fill.
  // Stops the process on overflow of the byte count or when memory runs out.
  void allocate(const Extents<R>& extents, T fill = T{});
  // Same with explicit bounds.
  void allocate_bounds(const Extents<R>& lower, const Extents<R>& upper);
  void deallocate() {
    data_.reset();
    allocated_ = false;
    lower_.fill(1);
    upper_.fill(0);
  }

 private:
  std::int64_t offset(const std::array<std::int64_t, R>& idx) const {
    std::int64_t off = 0, s = 1;
    for (int k = 0; k < R; ++k) {
      off += (idx[k] - lower_[k]) * s;
      s *= extent(k + 1);
    }
    return off;
  }
  std::unique_ptr<T[]> data_;
  Extents<R> lower_ = filled(1);
  Extents<R> upper_ = filled(0);
  bool allocated_ = false;
  static Extents<R> filled(std::int32_t v) {
    Extents<R> e{};
    e.fill(v);
    return e;
  }
};

// Storage requests of the array family: the exact byte count, or a stop.
namespace detail {
// Returns the byte count for the extents (1 when any extent is <= 0); stops
// the process with the overflow message when it exceeds 2^63 - 1.
std::size_t checked_byte_count(const std::int32_t* extents, int rank, std::size_t width);
[[noreturn]] void out_of_memory();
}  // namespace detail

template <class T, int R>
void FArray<T, R>::allocate_bounds(const Extents<R>& lower, const Extents<R>& upper) {
  deallocate();
  Extents<R> ext{};
  for (int k = 0; k < R; ++k) {
    const std::int64_t e = static_cast<std::int64_t>(upper[k]) - lower[k] + 1;
    ext[k] = static_cast<std::int32_t>(e > 0 ? (e > INT32_MAX ? INT32_MAX : e) : 0);
  }
  const std::size_t bytes = detail::checked_byte_count(ext.data(), R, sizeof(T));
  // An empty array still holds a (minimal) block.
  const std::size_t count = bytes < sizeof(T) ? 1 : bytes / sizeof(T);
  T* p = new (std::nothrow) T[count];
  if (p == nullptr) detail::out_of_memory();
  data_.reset(p);
  lower_ = lower;
  upper_ = upper;
  allocated_ = true;
}

template <class T, int R>
void FArray<T, R>::allocate(const Extents<R>& extents, T fill) {
  allocate_bounds(filled(1), extents);
  const std::int64_t n = size();
  T* p = data_.get();
  for (std::int64_t i = 0; i < n; ++i) p[i] = fill;
}

// LEO and GNSS positions: n x 3, one row per sample, columns x, y, z.
using PositionArray = FArray<double, 2>;

}  // namespace tarn
