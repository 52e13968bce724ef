// Small dense linear algebra and polynomials: power-basis matrices, matrix
// products, Gauss-Jordan inversion, pseudo-inverses and least-squares
// regression with one refinement pass. Used by the orbit fits.
//
// Conventions:
// - Vectors are std::span, 0-based in C++ (element k + 1 of the mathematical
//   vector is span[k]).
// - Matrices are FArray<double, 2>, column-major; element (i, j) is row i,
//   column j, both counted from 1. The routines index the storage directly
//   (element (i, j) at data()[(i - 1) + (j - 1) * rows]), so any lower bounds
//   work; sizes come from the extents.
// - Polynomial coefficients are in ascending powers: a[k] multiplies x^k.
// - No routine keeps state, reports messages or returns a status. Operands
//   whose shapes do not fit are never read or written outside their extents:
//   see each routine for what it does then.
// Fails: never reports; operands that do not conform give NaN or stay unchanged; a singular matrix is not reported.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "tarn_utils/arrays/farray.hpp"

namespace tarn {

// True for NaN, for both infinities and wherever x + 1.0 rounds back to x
// (every magnitude of 2^54 or more, some between 2^53 and 2^54).
bool tarn_pp_isnan(double x);

// Smallest power of two not below n (1 for n <= 1). n above 2^30 has no
// 32-bit answer and gives -1.
std::int32_t tarn_pp_nearest_power2(std::int32_t n);

// Value y (Horner) and, when dy is given, derivative *dy (a second Horner pass)
// of the polynomial with coefficients a (ascending powers, a.size() >= 1) at x.
// An empty a is the zero polynomial.
void tarn_pp_polynomial(std::span<const double> a, double x, double& y, double* dy = nullptr);

// Row vector v times A: result[j-1] = sum_i v[i-1] * A(i, j), j = 1..cols(A).
// Operands that do not conform (v.size() != rows(A)) give cols(A) NaNs.
std::vector<double> tarn_pp_matmul_vecl(std::span<const double> v, const FArray<double, 2>& A);

// A times column vector v: result[i-1] = sum_j A(i, j) * v[j-1], i = 1..rows(A).
// Operands that do not conform (v.size() != cols(A)) give rows(A) NaNs.
std::vector<double> tarn_pp_matmul_vecr(const FArray<double, 2>& A, std::span<const double> v);

// A times B, a new rows(A) x cols(B) matrix; C(i, j) = sum over k = 1..rows(B)
// of A(i, k) * B(k, j), summed in increasing k from 0.0.
// Operands that do not conform (cols(A) != rows(B)) give a matrix of NaNs.
FArray<double, 2> tarn_pp_matmul_arr(const FArray<double, 2>& A, const FArray<double, 2>& B);

// The same product into C, which must already be rows(A) x cols(B); when the
// operands do not conform or C has another shape, C is left unchanged.
void tarn_pp_matmul_sub(const FArray<double, 2>& A, const FArray<double, 2>& B, FArray<double, 2>& C);

// Gauss-Jordan inversion. A (square, n x n) is used as work space and holds the
// reduced matrix on return; Ainv must already have the shape of A and receives
// the inverse. Non-square A or Ainv of another shape: return, Ainv unchanged.
// A singular matrix (product of the pivots exactly 0) is not reported: Ainv
// then holds the identity transformed by the steps done before the test.
void tarn_pp_invert_matrix(FArray<double, 2>& A, FArray<double, 2>& Ainv);

// Pseudo-inverse of the n x m matrix K into Kinv (must already be m x n, else
// left unchanged): (K^T K)^-1 K^T when m <= n, K^T (K K^T)^-1 otherwise.
void tarn_pp_quasi_invert(const FArray<double, 2>& K, FArray<double, 2>& Kinv);

// Least-squares coefficients a (cols(K) values) of the observations y
// (rows(K) values) on the basis in the columns of the design matrix K.
// y or a of another size: a is left unchanged.
void tarn_pp_regression(const FArray<double, 2>& K, std::span<const double> y, std::span<double> a);

// One refinement pass of a polynomial fit made by tarn_pp_regression with the
// same K: the residuals y - P_a(x) at the first rows(K) abscissae are fitted
// again and the result added to a. x holds at least rows(K) abscissae (those
// K was built from), y rows(K) observations, a cols(K) coefficients; other
// sizes leave a unchanged.
void tarn_pp_residual_regression(const FArray<double, 2>& K, std::span<const double> x, std::span<const double> y,
                                 std::span<double> a);

// Least-squares fits of several observation vectors on one n x m design
// matrix K, as in the orbit fits (six coordinates on one power basis): the
// pseudo-inverse of K is formed once, at construction, and the work arrays
// of the refinement pass are kept, so that a fit allocates nothing.
// regression and residual_regression give exactly what tarn_pp_regression
// and tarn_pp_residual_regression give with this K (the same operations in
// the same order); arguments of other sizes likewise leave a unchanged.
class RepeatedRegression {
 public:
  explicit RepeatedRegression(const FArray<double, 2>& K);
  void regression(std::span<const double> y, std::span<double> a) const;
  void residual_regression(std::span<const double> x, std::span<const double> y, std::span<double> a);

 private:
  FArray<double, 2> q_;  // pseudo-inverse of K, m x n
  std::vector<double> y_res_, a_res_;
};

// Power basis: K(i, 1) = 1 and K(i, k + 1) = x_i^k for k = 1..cols(K) - 1.
// K must already have x.size() rows and at least one column, else it is left
// unchanged.
void tarn_pp_init_polynomial(std::span<const double> x, FArray<double, 2>& K);

// Column k (1-based) of a matrix as a contiguous span of rows(a) values, e.g.
// one coordinate of a PositionArray or of a 6 x 3 coefficient array.
inline std::span<const double> matrix_column(const FArray<double, 2>& a, int k) {
  const auto rows = static_cast<std::size_t>(a.extent(1));
  return {a.data() + static_cast<std::size_t>(k - 1) * rows, rows};
}
inline std::span<double> matrix_column(FArray<double, 2>& a, int k) {
  const auto rows = static_cast<std::size_t>(a.extent(1));
  return {a.data() + static_cast<std::size_t>(k - 1) * rows, rows};
}

}  // namespace tarn
