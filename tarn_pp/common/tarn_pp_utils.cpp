// Dense linear algebra and polynomial routines of the orbit fits.
#include "tarn_pp/common/tarn_pp_utils.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace tarn {

namespace {

constexpr double quiet_nan = std::numeric_limits<double>::quiet_NaN();

// Storage of a column-major matrix addressed by 1-based (row, column),
// whatever the lower bounds of the handle.
struct Mat {
  double* p;
  std::int64_t rows, cols;
  double& operator()(std::int64_t i, std::int64_t j) const { return p[(i - 1) + (j - 1) * rows]; }
};
struct CMat {
  const double* p;
  std::int64_t rows, cols;
  double operator()(std::int64_t i, std::int64_t j) const { return p[(i - 1) + (j - 1) * rows]; }
};
Mat mat(FArray<double, 2>& a) { return {a.data(), a.extent(1), a.extent(2)}; }
CMat cmat(const FArray<double, 2>& a) { return {a.data(), a.extent(1), a.extent(2)}; }

// x^k for a non-negative integer k by repeated squaring (correctly signed for
// negative x, 0 for x = 0, NaN for NaN).
double integer_power(double x, std::int32_t k) {
  double result = 1.0;
  double base = x;
  std::uint32_t u = static_cast<std::uint32_t>(k);
  while (true) {
    if (u & 1U) result *= base;
    u >>= 1U;
    if (u == 0) break;
    base *= base;
  }
  return result;
}

// New rows x cols matrix (lower bounds 1), every element fill.
FArray<double, 2> new_matrix(std::int64_t rows, std::int64_t cols, double fill) {
  FArray<double, 2> a;
  a.allocate({static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols)}, fill);
  return a;
}

}  // namespace

bool tarn_pp_isnan(double x) {
  if (std::isnan(x)) return true;
  const double x1 = x + 1.0;
  return x1 == x;
}

std::int32_t tarn_pp_nearest_power2(std::int32_t n) {
  constexpr std::int32_t largest = std::int32_t{1} << 30;
  if (n > largest) return -1;
  std::int32_t p = 1;
  while (p < n) p *= 2;
  return p;
}

void tarn_pp_polynomial(std::span<const double> a, double x, double& y, double* dy) {
  if (a.empty()) {
    y = 0.0;
    if (dy != nullptr) *dy = 0.0;
    return;
  }
  const std::size_t m = a.size() - 1;
  double v = a[m];
  for (std::size_t k = m; k-- > 0;) v = v * x + a[k];
  y = v;
  if (dy == nullptr) return;
  if (m == 0) {
    *dy = 0.0;
    return;
  }
  double d = static_cast<double>(m) * a[m];
  for (std::size_t k = m - 1; k >= 1; --k) d = d * x + static_cast<double>(k) * a[k];
  *dy = d;
}

std::vector<double> tarn_pp_matmul_vecl(std::span<const double> v, const FArray<double, 2>& A) {
  const CMat a = cmat(A);
  std::vector<double> r(static_cast<std::size_t>(a.cols), quiet_nan);
  if (static_cast<std::int64_t>(v.size()) != a.rows) return r;
  for (std::int64_t j = 1; j <= a.cols; ++j) {
    double s = 0.0;
    for (std::int64_t i = 1; i <= a.rows; ++i) s = s + v[static_cast<std::size_t>(i - 1)] * a(i, j);
    r[static_cast<std::size_t>(j - 1)] = s;
  }
  return r;
}

namespace {
// r = A v: r(i) = sum over j = 1..cols(A) of A(i, j) v(j), summed in
// increasing j from 0.0; shapes already checked.
void product_vecr_into(const CMat& a, std::span<const double> v, std::span<double> r) {
  for (std::int64_t i = 1; i <= a.rows; ++i) {
    double s = 0.0;
    for (std::int64_t j = 1; j <= a.cols; ++j) s = s + a(i, j) * v[static_cast<std::size_t>(j - 1)];
    r[static_cast<std::size_t>(i - 1)] = s;
  }
}
}  // namespace

std::vector<double> tarn_pp_matmul_vecr(const FArray<double, 2>& A, std::span<const double> v) {
  const CMat a = cmat(A);
  std::vector<double> r(static_cast<std::size_t>(a.rows), quiet_nan);
  if (static_cast<std::int64_t>(v.size()) != a.cols) return r;
  product_vecr_into(a, v, r);
  return r;
}

namespace {
// C = A B over k = 1..rows(B); shapes already checked.
void product_into(const CMat& a, const CMat& b, const Mat& c) {
  for (std::int64_t j = 1; j <= b.cols; ++j) {
    for (std::int64_t i = 1; i <= a.rows; ++i) {
      double s = 0.0;
      for (std::int64_t k = 1; k <= b.rows; ++k) s = s + a(i, k) * b(k, j);
      c(i, j) = s;
    }
  }
}
}  // namespace

FArray<double, 2> tarn_pp_matmul_arr(const FArray<double, 2>& A, const FArray<double, 2>& B) {
  const CMat a = cmat(A), b = cmat(B);
  if (a.cols != b.rows) return new_matrix(a.rows, b.cols, quiet_nan);
  FArray<double, 2> C = new_matrix(a.rows, b.cols, 0.0);
  product_into(a, b, mat(C));
  return C;
}

void tarn_pp_matmul_sub(const FArray<double, 2>& A, const FArray<double, 2>& B, FArray<double, 2>& C) {
  const CMat a = cmat(A), b = cmat(B);
  const Mat c = mat(C);
  if (a.cols != b.rows || c.rows != a.rows || c.cols != b.cols) return;
  product_into(a, b, c);
}

namespace {
// Steps of the Gauss-Jordan inversion: every row operation acts on the matrix
// a and, alongside, on ai, which starts as the identity and ends as the inverse.

void set_identity(const Mat& m) {
  for (std::int64_t j = 1; j <= m.cols; ++j)
    for (std::int64_t i = 1; i <= m.rows; ++i) m(i, j) = 0.0;
  for (std::int64_t i = 1; i <= m.rows; ++i) m(i, i) = 1.0;
}

// Row j minus f times row i, f = a(j, i) / a(i, i).
void subtract_row(const Mat& a, const Mat& ai, std::int64_t i, std::int64_t j) {
  const std::int64_t n = a.rows;
  const double f = a(j, i) / a(i, i);
  for (std::int64_t c = 1; c <= n; ++c) a(j, c) = a(j, c) - a(i, c) * f;
  for (std::int64_t c = 1; c <= n; ++c) ai(j, c) = ai(j, c) - ai(i, c) * f;
}

// The row below i to exchange with row i: the largest non-zero entry of
// column i by signed value, lowest row on ties; NaN entries are candidates but
// lose against any number. 0 when every entry below is 0.
std::int64_t exchange_row(const Mat& a, std::int64_t i) {
  std::int64_t best = 0;
  for (std::int64_t r = i + 1; r <= a.rows; ++r) {
    const double v = a(r, i);
    if (!(v != 0.0)) continue;
    if (best == 0) {
      best = r;
    } else {
      const double b = a(best, i);
      if ((std::isnan(b) && !std::isnan(v)) || v > b) best = r;
    }
  }
  return best;
}

void swap_rows(const Mat& a, const Mat& ai, std::int64_t i, std::int64_t r) {
  for (std::int64_t c = 1; c <= a.rows; ++c) {
    std::swap(a(i, c), a(r, c));
    std::swap(ai(i, c), ai(r, c));
  }
}

// Forward elimination; a row exchange only when the diagonal is exactly 0.
// A zero diagonal with nothing to exchange ends the elimination there.
void eliminate_forward(const Mat& a, const Mat& ai) {
  const std::int64_t n = a.rows;
  for (std::int64_t i = 1; i <= n - 1; ++i) {
    if (a(i, i) == 0.0) {
      const std::int64_t r = exchange_row(a, i);
      if (r == 0) return;
      swap_rows(a, ai, i, r);
    }
    for (std::int64_t j = i + 1; j <= n; ++j) subtract_row(a, ai, i, j);
  }
}

double diagonal_product(const Mat& a) {
  double p = 1.0;
  for (std::int64_t d = 1; d <= a.rows; ++d) p = p * a(d, d);
  return p;
}

// Clears the entries above the diagonal, from the last column back.
void eliminate_backward(const Mat& a, const Mat& ai) {
  for (std::int64_t i = a.rows; i >= 2; --i)
    for (std::int64_t j = i - 1; j >= 1; --j) subtract_row(a, ai, i, j);
}

void divide_by_diagonal(const Mat& a, const Mat& ai) {
  for (std::int64_t d = 1; d <= a.rows; ++d)
    for (std::int64_t c = 1; c <= a.rows; ++c) ai(d, c) = ai(d, c) / a(d, d);
}
}  // namespace

void tarn_pp_invert_matrix(FArray<double, 2>& A, FArray<double, 2>& Ainv) {
  const Mat a = mat(A);
  const Mat ai = mat(Ainv);
  const std::int64_t n = a.rows;
  if (a.cols != n || ai.rows != n || ai.cols != n) return;
  set_identity(ai);
  eliminate_forward(a, ai);
  if (diagonal_product(a) == 0.0) return;
  eliminate_backward(a, ai);
  divide_by_diagonal(a, ai);
}

void tarn_pp_quasi_invert(const FArray<double, 2>& K, FArray<double, 2>& Kinv) {
  const CMat k = cmat(K);
  const std::int64_t n = k.rows, m = k.cols;
  if (Kinv.extent(1) != m || Kinv.extent(2) != n) return;

  FArray<double, 2> kt = new_matrix(m, n, 0.0);
  const Mat t = mat(kt);
  for (std::int64_t j = 1; j <= m; ++j)
    for (std::int64_t i = 1; i <= n; ++i) t(j, i) = k(i, j);

  if (m <= n) {
    FArray<double, 2> w = tarn_pp_matmul_arr(kt, K);
    FArray<double, 2> wi = new_matrix(m, m, 0.0);
    tarn_pp_invert_matrix(w, wi);
    tarn_pp_matmul_sub(wi, kt, Kinv);
  } else {
    FArray<double, 2> w = tarn_pp_matmul_arr(K, kt);
    FArray<double, 2> wi = new_matrix(n, n, 0.0);
    tarn_pp_invert_matrix(w, wi);
    tarn_pp_matmul_sub(kt, wi, Kinv);
  }
}

namespace {
// y_res(i) = y(i) - P_a(x(i)) for every observation; sizes checked.
void fit_residuals(std::span<const double> a, std::span<const double> x, std::span<const double> y,
                   std::span<double> y_res) {
  for (std::size_t i = 0; i < y.size(); ++i) {
    double f = 0.0;
    tarn_pp_polynomial(a, x[i], f);
    y_res[i] = y[i] - f;
  }
}

bool regression_sizes_fit(std::int64_t n, std::int64_t m, std::span<const double> y, std::span<double> a) {
  return static_cast<std::int64_t>(y.size()) == n && static_cast<std::int64_t>(a.size()) == m;
}

bool residual_sizes_fit(std::int64_t n, std::int64_t m, std::span<const double> x, std::span<const double> y,
                        std::span<double> a) {
  return regression_sizes_fit(n, m, y, a) && static_cast<std::int64_t>(x.size()) >= n;
}
}  // namespace

void tarn_pp_regression(const FArray<double, 2>& K, std::span<const double> y, std::span<double> a) {
  const std::int64_t n = K.extent(1), m = K.extent(2);
  if (!regression_sizes_fit(n, m, y, a)) return;
  FArray<double, 2> q = new_matrix(m, n, 0.0);
  tarn_pp_quasi_invert(K, q);
  product_vecr_into(cmat(q), y, a);
}

void tarn_pp_residual_regression(const FArray<double, 2>& K, std::span<const double> x, std::span<const double> y,
                                 std::span<double> a) {
  const std::int64_t n = K.extent(1), m = K.extent(2);
  if (!residual_sizes_fit(n, m, x, y, a)) return;
  std::vector<double> y_res(y.size());
  fit_residuals(a, x, y, y_res);
  std::vector<double> a_res(a.size(), 0.0);
  tarn_pp_regression(K, y_res, a_res);
  for (std::size_t k = 0; k < a.size(); ++k) a[k] = a[k] + a_res[k];
}

RepeatedRegression::RepeatedRegression(const FArray<double, 2>& K)
    : q_(new_matrix(K.extent(2), K.extent(1), 0.0)),
      y_res_(static_cast<std::size_t>(K.extent(1))),
      a_res_(static_cast<std::size_t>(K.extent(2))) {
  tarn_pp_quasi_invert(K, q_);
}

void RepeatedRegression::regression(std::span<const double> y, std::span<double> a) const {
  if (!regression_sizes_fit(q_.extent(2), q_.extent(1), y, a)) return;
  product_vecr_into(cmat(q_), y, a);
}

void RepeatedRegression::residual_regression(std::span<const double> x, std::span<const double> y,
                                             std::span<double> a) {
  if (!residual_sizes_fit(q_.extent(2), q_.extent(1), x, y, a)) return;
  fit_residuals(a, x, y, y_res_);
  regression(y_res_, a_res_);
  for (std::size_t k = 0; k < a.size(); ++k) a[k] = a[k] + a_res_[k];
}

void tarn_pp_init_polynomial(std::span<const double> x, FArray<double, 2>& K) {
  const Mat k = mat(K);
  if (k.rows != static_cast<std::int64_t>(x.size()) || k.cols < 1) return;
  const std::int64_t d = k.cols - 1;
  for (std::int64_t i = 1; i <= k.rows; ++i) k(i, 1) = 1.0;
  for (std::int64_t p = 1; p <= d; ++p) {
    for (std::int64_t i = 1; i <= k.rows; ++i) {
      const double xi = x[static_cast<std::size_t>(i - 1)];
      k(i, p + 1) = xi > 0.0 ? std::pow(xi, static_cast<double>(p)) : integer_power(xi, static_cast<std::int32_t>(p));
    }
  }
}

}  // namespace tarn
