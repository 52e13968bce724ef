/*
 * Exercises the numerical utilities on small hand-worked cases: the non-finite test, power-of-two
 * rounding, polynomial evaluation, matrix products, Gauss-Jordan and pseudo-inversion,
 * least-squares regression with its refinement pass, the reusable RepeatedRegression, and the
 * power-basis design matrix. The helpers build 1-based `FArray` matrices from literal rows and
 * compare them element by element. `noise` and `sample_polynomial` produce reproducible samples
 * for the regression tests. Many cases also pass operands whose shapes do not conform and expect
 * the outputs to stay untouched or to come back as NaN.
 */
#include "tarn_pp/common/tarn_pp_utils.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <vector>

namespace tarn {
namespace {

// Matrix from rows written out as in the text.
FArray<double, 2> from_rows(std::initializer_list<std::initializer_list<double>> rows) {
  // Row and column counts come from the initializer list. The column count is taken from the first
  // row, so callers pass at least one row, and every row has that length.
  const auto nr = static_cast<std::int32_t>(rows.size());
  const auto nc = static_cast<std::int32_t>(rows.begin()->size());
  // Indices start at 1 in both dimensions, so the loops below count i and j from 1.
  FArray<double, 2> a({nr, nc}, 0.0);
  std::int32_t i = 1;
  for (const auto& r : rows) {
    std::int32_t j = 1;
    for (double v : r) a(i, j++) = v;
    ++i;
  }
  return a;
}

// The shape checks are ASSERTs, so on a mismatch the function returns before indexing. A tolerance
// of 0.0 demands exact equality.
void expect_matrix_near(const FArray<double, 2>& a, const FArray<double, 2>& b, double tol) {
  ASSERT_EQ(a.extent(1), b.extent(1));
  ASSERT_EQ(a.extent(2), b.extent(2));
  for (std::int64_t i = 1; i <= a.extent(1); ++i)
    for (std::int64_t j = 1; j <= a.extent(2); ++j) EXPECT_NEAR(a(i, j), b(i, j), tol) << "(" << i << "," << j << ")";
}

// Builds the n×n unit matrix, the reference for products of a matrix with its computed inverse.
FArray<double, 2> identity(std::int32_t n) {
  FArray<double, 2> a({n, n}, 0.0);
  for (std::int32_t i = 1; i <= n; ++i) a(i, i) = 1.0;
  return a;
}

// The expected flags pin down behaviour near 2^53 case by case. 2^53 itself and -2^53-4 are
// reported as non-finite, while 2^53+2 and -2^53 are not.
TEST(NumericalUtilities, NonFiniteTestFollowsAdditionRounding) {
  // 2^53 is the first magnitude at which adjacent doubles are 2 apart.
  const double two53 = 9007199254740992.0;
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    bool expected;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), true},
      {inf, true},
      {-inf, true},
      {0.0, false},
      {1.0, false},
      {two53 - 1.0, false},
      {two53 + 2.0, false},
      {-two53, false},
      {two53, true},
      {-two53 - 4.0, true},
      {2.0 * two53, true},
  };
  for (const auto& c : cases) EXPECT_EQ(tarn_pp_isnan(c.x), c.expected) << c.x;
}

// Non-positive inputs give 1, and other values round up, e.g. 3 to 4 and 1025 to 2048. Above 2^30
// no int32 power of two is left, so -1 is expected.
TEST(NumericalUtilities, NearestPowerOfTwo) {
  const struct {
    std::int32_t n, expected;
  } cases[] = {{-5, 1},
               {0, 1},
               {1, 1},
               {2, 2},
               {3, 4},
               {1024, 1024},
               {1025, 2048},
               {1 << 30, 1 << 30},
               {(1 << 30) + 1, -1},
               {INT32_MAX, -1}};
  for (const auto& c : cases) EXPECT_EQ(tarn_pp_nearest_power2(c.n), c.expected) << c.n;
}

// Coefficients are in ascending powers. For {1, 2, 3} at x = 2: y = 1 + 4 + 12 = 17 and dy = 2 +
// 12 = 14. An empty list gives 0 for both.
TEST(NumericalUtilities, PolynomialValueAndDerivative) {
  const struct {
    std::vector<double> a;
    double x, y, dy;
  } cases[] = {
      {{4.5}, -7.0, 4.5, 0.0},
      {{1.0, 2.0, 3.0}, 2.0, 17.0, 14.0},
      {{1.0, 2.0}, 5.0, 11.0, 2.0},
      // 1 - x + 2x^3 + x^4/2 at -3: 1 + 3 - 54 + 40.5; slope -1 + 6x^2 + 2x^3 = -1 + 54 - 54.
      {{1.0, -1.0, 0.0, 2.0, 0.5}, -3.0, -9.5, -1.0},
      {{}, 3.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    // Starting at -1 proves that both outputs are written, including the zero derivative of a
    // constant.
    double y = -1.0, dy = -1.0;
    tarn_pp_polynomial(c.a, c.x, y, &dy);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(dy, c.dy);
    double y_only = -1.0;
    // Without the derivative pointer the value must be the same as with it.
    tarn_pp_polynomial(c.a, c.x, y_only);
    EXPECT_EQ(y_only, c.y);
  }
}

// vecl multiplies a row vector from the left: ones2·A gives the column sums 5, 7, 9. vecr
// multiplies a column vector from the right: A·ones3 gives the row sums 6, 15.
TEST(NumericalUtilities, ProductsOfVectorsAndMatrices) {
  const auto A = from_rows({{1, 2, 3}, {4, 5, 6}});
  const std::vector<double> ones2{1, 1}, ones3{1, 1, 1};
  EXPECT_EQ(tarn_pp_matmul_vecl(ones2, A), (std::vector<double>{5, 7, 9}));
  EXPECT_EQ(tarn_pp_matmul_vecr(A, ones3), (std::vector<double>{6, 15}));

  const auto B = from_rows({{1, 0}, {-1, 2}, {0.5, 1}});
  const auto C = tarn_pp_matmul_arr(A, B);
  // Traced for row 1: 1·1 + 2·(-1) + 3·0.5 = 0.5 and 1·0 + 2·2 + 3·1 = 7.
  expect_matrix_near(C, from_rows({{0.5, 7}, {2, 16}}), 0.0);
  // Prefilled with -1 so that any element `tarn_pp_matmul_sub` leaves unwritten would show.
  FArray<double, 2> C2({2, 2}, -1.0);
  tarn_pp_matmul_sub(A, B, C2);
  expect_matrix_near(C2, C, 0.0);

  // Operands that do not conform: nothing is read or written out of range.
  const std::vector<double> v3(3, 1.0);
  // A length-3 vector against 2 rows does not conform. The result still has one element per column
  // of A, each NaN.
  for (double x : tarn_pp_matmul_vecl(v3, A)) EXPECT_TRUE(std::isnan(x));
  EXPECT_EQ(tarn_pp_matmul_vecl(v3, A).size(), 3U);
  for (double x : tarn_pp_matmul_vecr(A, ones2)) EXPECT_TRUE(std::isnan(x));
  // A·A (2×3 by 2×3) does not conform. The result keeps the left operand's row count and the
  // right's column count, filled with NaN.
  const auto bad = tarn_pp_matmul_arr(A, A);
  EXPECT_EQ(bad.extent(1), 2);
  EXPECT_EQ(bad.extent(2), 3);
  EXPECT_TRUE(std::isnan(bad(2, 3)));
  FArray<double, 2> wrong({3, 3}, -1.0);
  // An output of the wrong shape must not be written at all.
  tarn_pp_matmul_sub(A, B, wrong);
  expect_matrix_near(wrong, FArray<double, 2>({3, 3}, -1.0), 0.0);
}

TEST(NumericalUtilities, GaussJordanInverseOfSmallMatrices) {
  const struct {
    FArray<double, 2> a, inverse;
  } cases[] = {
      {from_rows({{0, 1}, {1, 0}}), from_rows({{0, 1}, {1, 0}})},
      {from_rows({{0, 1}, {-1, 0}}), from_rows({{0, -1}, {1, 0}})},
      {from_rows({{2, 0}, {0, 4}}), from_rows({{0.5, 0}, {0, 0.25}})},
      // det 8; cofactors worked out by hand.
      {from_rows({{0, 1, 0}, {-5, 0, 1}, {3, 1, 1}}),
       from_rows({{-1.0 / 8, -1.0 / 8, 1.0 / 8}, {1, 0, 0}, {-5.0 / 8, 3.0 / 8, 5.0 / 8}})},
  };
  for (const auto& c : cases) {
    // The input is copied because inversion reduces it in place.
    FArray<double, 2> a = c.a;
    // Prefilled with 9 so that a partly written inverse fails the comparison.
    FArray<double, 2> ainv({static_cast<std::int32_t>(a.extent(1)), static_cast<std::int32_t>(a.extent(2))}, 9.0);
    tarn_pp_invert_matrix(a, ainv);
    expect_matrix_near(ainv, c.inverse, 1e-15);
    expect_matrix_near(tarn_pp_matmul_arr(c.a, ainv), identity(static_cast<std::int32_t>(a.extent(1))), 1e-15);
  }
}

TEST(NumericalUtilities, PivotRowIsLargestBySignedValue) {
  // -5 is larger in magnitude, 3 larger by value: the third row is the pivot row.
  auto a = from_rows({{0, 1, 0}, {-5, 0, 1}, {3, 1, 1}});
  FArray<double, 2> ainv({3, 3}, 0.0);
  tarn_pp_invert_matrix(a, ainv);
  // After reduction the pivot row, whose first entry is 3, is in the first position of the reduced
  // matrix.
  EXPECT_EQ(a(1, 1), 3.0);
  // The reduced matrix is diagonal.
  EXPECT_NEAR(a(1, 2), 0.0, 1e-15);
  EXPECT_NEAR(a(2, 1), 0.0, 1e-15);
}

TEST(NumericalUtilities, InverseOfLargerMatrixMultipliesBackToIdentity) {
  const auto a0 = from_rows({{4, -2, 1, 0.5}, {-2, 5, 0, 1}, {1, 0, 0, 3}, {0.5, 1, 3, 6}});
  auto a = a0;
  FArray<double, 2> ainv({4, 4}, 0.0);
  tarn_pp_invert_matrix(a, ainv);
  expect_matrix_near(tarn_pp_matmul_arr(a0, ainv), identity(4), 1e-14);
  expect_matrix_near(tarn_pp_matmul_arr(ainv, a0), identity(4), 1e-14);
}

// For a singular matrix the output holds the row operations applied before elimination stopped.
// The dependent row of {{1,2},{2,4}} gives the multiplier -2. A zero first column stops before any
// operation, leaving the identity.
TEST(NumericalUtilities, SingularMatrixStopsAfterForwardElimination) {
  const struct {
    FArray<double, 2> a, left;
  } cases[] = {
      {from_rows({{1, 2}, {2, 4}}), from_rows({{1, 0}, {-2, 1}})},
      {from_rows({{0, 1}, {0, 2}}), from_rows({{1, 0}, {0, 1}})},
      {from_rows({{0, 0}, {0, 0}}), from_rows({{1, 0}, {0, 1}})},
  };
  for (const auto& c : cases) {
    auto a = c.a;
    // The 7s show that the whole output is overwritten even when no inverse exists.
    FArray<double, 2> ainv({2, 2}, 7.0);
    tarn_pp_invert_matrix(a, ainv);
    expect_matrix_near(ainv, c.left, 0.0);
  }
}

// A non-square input, or an output whose shape differs from the input's, returns without touching
// either array.
TEST(NumericalUtilities, InversionWithUnfitShapesLeavesOutputUnchanged) {
  auto rect = from_rows({{1, 2, 3}, {4, 5, 6}});
  FArray<double, 2> out({2, 3}, 7.0);
  tarn_pp_invert_matrix(rect, out);
  expect_matrix_near(out, FArray<double, 2>({2, 3}, 7.0), 0.0);

  auto sq = from_rows({{1, 2}, {3, 4}});
  FArray<double, 2> small({1, 1}, 7.0);
  tarn_pp_invert_matrix(sq, small);
  EXPECT_EQ(small(1, 1), 7.0);
  // The input is checked too: it must not have been reduced.
  expect_matrix_near(sq, from_rows({{1, 2}, {3, 4}}), 0.0);
}

TEST(NumericalUtilities, PseudoInverseOfTallAndWideMatrices) {
  // (K^T K)^-1 K^T worked out by hand for the straight-line basis at 0, 1, 2.
  const auto tall = from_rows({{1, 0}, {1, 1}, {1, 2}});
  FArray<double, 2> q({2, 3}, 0.0);
  // A tall input gives the left inverse, so q·tall must be the 2×2 identity.
  tarn_pp_quasi_invert(tall, q);
  expect_matrix_near(q, from_rows({{5.0 / 6, 1.0 / 3, -1.0 / 6}, {-0.5, 0, 0.5}}), 1e-15);
  expect_matrix_near(tarn_pp_matmul_arr(q, tall), identity(2), 1e-15);

  // K^T (K K^T)^-1: K K^T = [[2,1],[1,2]], inverse [[2,-1],[-1,2]]/3.
  const auto wide = from_rows({{1, 0, 1}, {0, 1, 1}});
  FArray<double, 2> w({3, 2}, 0.0);
  // A wide input gives the right inverse, so wide·w must be the identity.
  tarn_pp_quasi_invert(wide, w);
  expect_matrix_near(w, from_rows({{2.0 / 3, -1.0 / 3}, {-1.0 / 3, 2.0 / 3}, {1.0 / 3, 1.0 / 3}}), 1e-15);
  expect_matrix_near(tarn_pp_matmul_arr(wide, w), identity(2), 1e-15);

  // A 3×2 output is the transposed shape expected for a 3×2 input, so it stays at 4.
  FArray<double, 2> wrong({3, 2}, 4.0);
  tarn_pp_quasi_invert(tall, wrong);
  expect_matrix_near(wrong, FArray<double, 2>({3, 2}, 4.0), 0.0);
}

TEST(NumericalUtilities, RegressionOfExactLine) {
  const auto K = from_rows({{1, 0}, {1, 1}, {1, 2}});
  const std::vector<double> y{1, 3, 5};
  std::vector<double> a(2, 0.0);
  // The samples lie exactly on y = 1 + 2x, so the coefficients come out as 1 and 2.
  tarn_pp_regression(K, y, a);
  EXPECT_NEAR(a[0], 1.0, 1e-14);
  EXPECT_NEAR(a[1], 2.0, 1e-14);

  // Sizes that do not fit the design matrix leave the coefficients alone.
  std::vector<double> a3(3, 8.0);
  // Three coefficients against a design matrix of two columns do not fit.
  tarn_pp_regression(K, y, a3);
  EXPECT_EQ(a3, std::vector<double>(3, 8.0));
  std::vector<double> y2{1, 3};
  // Two values against three design rows do not fit. `a` keeps its earlier result, as checked on
  // a[1].
  tarn_pp_regression(K, y2, a);
  EXPECT_NEAR(a[1], 2.0, 1e-14);
}

// Deterministic noise in [-1, 1].
double noise(std::uint32_t& state) {
  // A linear congruential step; uint32 arithmetic wraps modulo 2^32.
  state = state * 1664525U + 1013904223U;
  // The top 24 bits range over 0..2^24-1. Dividing by 2^23 maps them to [0, 2), and the shift
  // gives [-1, 1).
  return static_cast<double>(state >> 8) / static_cast<double>(1U << 23) - 1.0;
}

TEST(NumericalUtilities, RegressionRecoversPolynomialFromNoisySamples) {
  const std::vector<double> truth{2.0, -3.0, 0.5, 4.0};  // degree 3
  const int n = 401;
  std::vector<double> x(n), y(n);
  std::uint32_t state = 12345U;
  for (int i = 0; i < n; ++i) {
    x[static_cast<std::size_t>(i)] = static_cast<double>(i) / (n - 1);
    double v = 0.0;
    // Horner's rule from the highest coefficient down.
    for (std::size_t k = truth.size(); k-- > 0;) v = v * x[static_cast<std::size_t>(i)] + truth[k];
    y[static_cast<std::size_t>(i)] = v + 1e-3 * noise(state);
  }
  FArray<double, 2> K({n, 4}, 0.0);
  // Fills each row of K with the powers x^0..x^3 of its sample.
  tarn_pp_init_polynomial(x, K);
  std::vector<double> a(4, 0.0);
  tarn_pp_regression(K, y, a);
  // The refinement pass runs on the first-pass coefficients in `a` and updates them in place.
  tarn_pp_residual_regression(K, x, y, a);
  // Noise of 1e-3 over 401 samples moves the cubic's coefficients by a few 1e-3 at most.
  for (std::size_t k = 0; k < truth.size(); ++k) EXPECT_NEAR(a[k], truth[k], 2e-2) << k;
  // Least squares: the residual is orthogonal to every basis column.
  std::vector<double> res(n);
  for (int i = 0; i < n; ++i) {
    double f = 0.0;
    tarn_pp_polynomial(a, x[static_cast<std::size_t>(i)], f);
    res[static_cast<std::size_t>(i)] = y[static_cast<std::size_t>(i)] - f;
  }
  // K^T·res is computed as the row vector res times K. Each element is the residual's inner
  // product with one basis column.
  for (double g : tarn_pp_matmul_vecl(res, K)) EXPECT_NEAR(g, 0.0, 1e-10);
}

// Samples of a degree-5 polynomial at 0, 1/(n-1), .., 1.
void sample_polynomial(const std::vector<double>& c, int n, std::vector<double>& x, std::vector<double>& y) {
  // n must be at least 2, since the abscissae divide by n - 1. Any number of coefficients works,
  // evaluated by Horner's rule.
  x.assign(static_cast<std::size_t>(n), 0.0);
  y.assign(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / (n - 1);
    double v = 0.0;
    for (std::size_t k = c.size(); k-- > 0;) v = v * t + c[k];
    x[static_cast<std::size_t>(i)] = t;
    y[static_cast<std::size_t>(i)] = v;
  }
}

TEST(NumericalUtilities, RefinementOfExactFitChangesOnlyRounding) {
  const std::vector<double> truth{0.5, -1.0, 2.0, 0.25, -0.75, 1.5};
  std::vector<double> x, y;
  sample_polynomial(truth, 101, x, y);
  FArray<double, 2> K({101, 6}, 0.0);
  tarn_pp_init_polynomial(x, K);
  std::vector<double> a(6, 0.0);
  tarn_pp_regression(K, y, a);
  // Keeps the first-pass result, so the comparison can show that refinement moved it only by
  // rounding.
  const std::vector<double> before = a;
  tarn_pp_residual_regression(K, x, y, a);
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_NEAR(a[k], before[k], 1e-8) << k;
    EXPECT_NEAR(a[k], truth[k], 1e-8) << k;
  }

  // Unfit sizes leave the coefficients alone.
  std::vector<double> a5(5, 1.0);
  // Five coefficients against six basis columns do not fit.
  tarn_pp_residual_regression(K, x, y, a5);
  EXPECT_EQ(a5, std::vector<double>(5, 1.0));
  const std::vector<double> short_x(x.begin(), x.begin() + 50);
  const std::vector<double> kept = a;
  // Fifty abscissae against 101 design rows do not fit, so `a` must match its value before the
  // call.
  tarn_pp_residual_regression(K, short_x, y, a);
  EXPECT_EQ(a, kept);
}

TEST(NumericalUtilities, RefinementRepairsNormalEquationRoundingAtOrbitSizes) {
  // Coordinates of millions of metres: the normal equations of the power basis
  // lose about 1e-3 in the first pass; the refinement pass must win it back.
  const std::vector<double> truth{7.0e6, -2.5e4, 3.0e3, -40.0, 2.0, -0.25};
  std::vector<double> x, y;
  sample_polynomial(truth, 101, x, y);
  FArray<double, 2> K({101, 6}, 0.0);
  tarn_pp_init_polynomial(x, K);
  std::vector<double> a(6, 0.0);
  tarn_pp_regression(K, y, a);
  tarn_pp_residual_regression(K, x, y, a);
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], truth[k], 1e-6) << k;
}

// The pseudo-inverse formed once serves several fits with the very results
// of the routines that form it per call: orbit-like data on a degree-5 basis,
// an underdetermined basis (fewer samples than coefficients), and sizes that
// do not fit.
TEST(NumericalUtilities, RepeatedRegressionMatchesTheSingleFitsBitForBit) {
  // 2001 samples overdetermine the six coefficients; 4 samples underdetermine them.
  for (const int n : {2001, 4}) {
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = static_cast<double>(i) / (n - 1);
    FArray<double, 2> K({n, 6}, 0.0);
    tarn_pp_init_polynomial(x, K);
    // Built once from K and reused for every right-hand side below.
    RepeatedRegression repeated(K);
    std::uint32_t state = 777U;
    for (const double scale : {7.0e6, -2.6e7, 1.0}) {
      std::vector<double> y(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) {
        const double t = x[static_cast<std::size_t>(i)];
        y[static_cast<std::size_t>(i)] = scale * (std::cos(0.13 * t + 0.4) + 1e-9 * noise(state));
      }
      std::vector<double> single(6, 0.0), shared(6, 0.0);
      tarn_pp_regression(K, y, single);
      repeated.regression(y, shared);
      // EXPECT_EQ on the vectors demands bit-identical doubles, not closeness.
      EXPECT_EQ(shared, single) << n << " samples, scale " << scale;
      tarn_pp_residual_regression(K, x, y, single);
      repeated.residual_regression(x, y, shared);
      EXPECT_EQ(shared, single) << n << " samples, scale " << scale;
    }
    // Three misfits follow: five coefficients, y one short, and x one short. `a6` takes two of the
    // calls and must still be all 1.0 after both.
    std::vector<double> a5(5, 1.0), y_short(static_cast<std::size_t>(n - 1), 1.0), a6(6, 1.0);
    repeated.regression(std::vector<double>(static_cast<std::size_t>(n), 1.0), a5);
    repeated.residual_regression(x, y_short, a6);
    repeated.residual_regression(std::span<const double>(x).first(static_cast<std::size_t>(n - 1)),
                                 std::vector<double>(static_cast<std::size_t>(n), 1.0), a6);
    EXPECT_EQ(a5, std::vector<double>(5, 1.0));
    EXPECT_EQ(a6, std::vector<double>(6, 1.0));
  }
}

TEST(NumericalUtilities, PowerBasisWithNegativeZeroAndPositiveAbscissae) {
  const std::vector<double> x{-2, 0, 3};
  FArray<double, 2> K({3, 4}, -1.0);
  // Columns are x^0..x^3; for x = 0 the first column is 1.
  tarn_pp_init_polynomial(x, K);
  expect_matrix_near(K, from_rows({{1, -2, 4, -8}, {1, 0, 0, 0}, {1, 3, 9, 27}}), 0.0);

  FArray<double, 2> wrong({2, 3}, -1.0);
  // A 2×3 output has fewer rows than the 3 samples and must stay unchanged.
  tarn_pp_init_polynomial(x, wrong);
  expect_matrix_near(wrong, FArray<double, 2>({2, 3}, -1.0), 0.0);
}

}  // namespace
}  // namespace tarn
