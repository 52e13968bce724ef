/*
 * Exercises the spline and interpolation routines on nodes that may increase or decrease.
 * tarn_pp_init_spline fills natural-spline second derivatives. tarn_pp_interpol_spline evaluates
 * the spline and optional derivatives, continuing it linearly outside the nodes.
 * tarn_pp_seek_index returns the 1-based interval holding a point, 0 outside and -1 for NaN.
 * tarn_pp_basic_splines builds the cardinal-spline matrix, tarn_pp_interpol_scl and
 * tarn_pp_interpol_arr interpolate linearly with optional clamping, and tarn_pp_interpol_int picks
 * the nearest integer.
 */
#include "tarn_pp/common/tarn_pp_spline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace tarn {
namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// For (0,0), (1,1), (2,4) with unit spacing, the interior equation 4 M1 = 6 (3 - 1) gives M1 = 3.
// Two nodes or data on a line give zeros.
TEST(Splines, SecondDerivativesOfSmallTables) {
  const struct {
    std::vector<double> x, y, d2y;
  } cases[] = {
      {{0, 1}, {3, -2}, {0, 0}},
      {{0, 1, 2}, {0, 1, 4}, {0, 3, 0}},
      {{2, 1, 0}, {4, 1, 0}, {0, 3, 0}},
      {{0, 0.5, 2, 7}, {1, 2, 5, 15}, {0, 0, 0, 0}},  // on the line y = 1 + 2x
  };
  for (const auto& c : cases) {
    // The slots past the table start at 5 and the one just past it must come back 0.
    std::vector<double> d2y(c.x.size() + 2, 5.0);  // longer than the table: zeroed too
    tarn_pp_init_spline(c.x, c.y, d2y);
    for (std::size_t i = 0; i < c.x.size(); ++i) EXPECT_NEAR(d2y[i], c.d2y[i], 1e-14) << i;
    EXPECT_EQ(d2y[c.x.size()], 0.0);
  }
}

// The natural spline through uneven, increasing or decreasing nodes: it
// interpolates, its first derivative is continuous at every interior node
// (left and right slopes from the textbook piecewise form) and its second
// derivative vanishes at both ends.
TEST(Splines, NaturalSplineConditionsOnUnevenNodes) {
  const std::vector<double> up{0.0, 0.3, 1.1, 1.5, 2.9, 3.0, 4.7};
  const std::vector<double> down(up.rbegin(), up.rend());
  for (const auto* x : {&up, &down}) {
    const std::size_t n = x->size();
    std::vector<double> y(n), d2y(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = std::sin(1.3 * (*x)[i]) + 0.1 * (*x)[i] * (*x)[i];
    tarn_pp_init_spline(*x, y, d2y);
    EXPECT_EQ(d2y[0], 0.0);
    EXPECT_EQ(d2y[n - 1], 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const double hl = (*x)[i] - (*x)[i - 1], hr = (*x)[i + 1] - (*x)[i];
      // Slopes just left and right of node i from the piecewise cubic; they agree only if the
      // second derivatives solve the continuity equations.
      const double left = (y[i] - y[i - 1]) / hl + hl * (2.0 * d2y[i] + d2y[i - 1]) / 6.0;
      const double right = (y[i + 1] - y[i]) / hr - hr * (2.0 * d2y[i] + d2y[i + 1]) / 6.0;
      EXPECT_NEAR(left, right, 1e-12) << i;
    }
    for (std::size_t i = 0; i < n; ++i) {
      double v = 0.0;
      tarn_pp_interpol_spline(*x, y, d2y, (*x)[i], v);
      EXPECT_NEAR(v, y[i], 1e-14) << i;
    }
  }
}

// Through (0,0), (1,1), (2,4) the natural spline is x/2 + x^3/2 on [0, 1] and
// 1 + 2(x-1) + 3/2 (x-1)^2 - 1/2 (x-1)^3 on [1, 2], continued by straight lines
// with the end slopes 1/2 and 7/2.
TEST(Splines, EvaluationInsideAndLinearContinuationOutside) {
  const std::vector<double> x{0, 1, 2}, y{0, 1, 4}, d2y{0, 3, 0};
  const struct {
    double xp, v, dv, d2v;
  } cases[] = {
      {0.5, 5.0 / 16, 7.0 / 8, 1.5},
      {0.25, 0.1328125, 0.59375, 0.75},
      {1.5, 2.3125, 3.125, 1.5},
      {2.0, 4.0, 3.5, 0.0},
      {3.0, 7.5, 3.5, 0.0},
      {-1.0, -0.5, 0.5, 0.0},
      {12.0, 4.0 + 10 * 3.5, 3.5, 0.0},
  };
  for (const auto& c : cases) {
    double v = 0.0, dv = 0.0, d2v = 0.0;
    // At 0.5 the first piece gives 0.25 + 0.0625 = 5/16 and slope 1/2 + 3/8 = 7/8; at 3 the line
    // from (2, 4) with slope 3.5 gives 7.5.
    tarn_pp_interpol_spline(x, y, d2y, c.xp, v, &dv, &d2v);
    EXPECT_NEAR(v, c.v, 1e-14) << c.xp;
    EXPECT_NEAR(dv, c.dv, 1e-14) << c.xp;
    EXPECT_NEAR(d2v, c.d2v, 1e-14) << c.xp;
    double v_only = 0.0;
    // Without the derivative pointers the value must be bit-identical.
    tarn_pp_interpol_spline(x, y, d2y, c.xp, v_only);
    EXPECT_EQ(v_only, v);
  }
  // The mirrored table gives the mirrored values.
  const std::vector<double> xr{2, 1, 0}, yr{4, 1, 0};
  for (const auto& c : cases) {
    double v = 0.0;
    // The second derivatives 0, 3, 0 are symmetric, so the reversed table reuses d2y.
    tarn_pp_interpol_spline(xr, yr, d2y, c.xp, v);
    EXPECT_NEAR(v, c.v, 1e-14) << c.xp;
  }
}

TEST(Splines, IntervalSearchOnIncreasingAndDecreasingNodes) {
  // On up, 2.5 gives 2, the interval between the 1-based nodes 2 and 3; a point on the last node
  // gives the last interval, 3. On down, 2.5 lies between 3 and 2, again interval 2.
  const std::vector<double> up{1, 2, 3, 4}, down{4, 3, 2, 1};
  const struct {
    const std::vector<double>* x;
    double xp;
    std::int32_t expected;
  } cases[] = {
      {&up, 0.5, 0}, {&up, 4.5, 0}, {&up, 1, 1},          {&up, 2, 2},     {&up, 2.5, 2},
      {&up, 3, 3},   {&up, 4, 3},   {&up, nan_value, -1}, {&down, 2.5, 2}, {&down, 2, 3},
      {&down, 1, 3}, {&down, 4, 1}, {&down, 5, 0},        {&down, 0.9, 0}, {&down, nan_value, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(tarn_pp_seek_index(*c.x, c.xp), c.expected) << c.xp;
}

// On strongly uneven nodes the proportional guess is wrong; the result must
// still be the containing interval, found here by a plain scan.
TEST(Splines, IntervalSearchAgreesWithScanOnUnevenNodes) {
  std::vector<double> grow;
  // exp(0.3 i) + i runs from 1 to about 1.2e5, so the spacing of the nodes varies by orders of
  // magnitude.
  for (int i = 0; i < 40; ++i) grow.push_back(std::exp(0.3 * i) + i);
  const std::vector<double> up = grow;
  const std::vector<double> down(grow.rbegin(), grow.rend());
  for (const auto* x : {&up, &down}) {
    const std::size_t n = x->size();
    const double lo = std::min(x->front(), x->back()), hi = std::max(x->front(), x->back());
    for (int k = 0; k <= 997; ++k) {
      // 998 evenly spread points that include both end nodes.
      const double xp = lo + (hi - lo) * k / 997.0;
      const std::int32_t i = tarn_pp_seek_index(*x, xp);
      ASSERT_GE(i, 1) << xp;
      ASSERT_LE(i, static_cast<std::int32_t>(n - 1));
      const double a = (*x)[static_cast<std::size_t>(i - 1)], b = (*x)[static_cast<std::size_t>(i)];
      // min and max let the same containment test serve either direction.
      EXPECT_TRUE(std::min(a, b) <= xp && xp <= std::max(a, b)) << xp << " in " << i;
    }
  }
}

// Repeated, unordered or non-finite nodes and points: the result is always one
// of the documented values and a positive result contains the point.
TEST(Splines, IntervalSearchStaysInRangeOnDegenerateTables) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> tables{
      {1, 1, 1, 1},
      {0, 1, 1, 1, 2},
      {2, 2, 1, 1, 0},
      {0, 5, 1, 3, 2, 10},
      {10, 0, 7, 7, 1},
      {0, nan_value, 2, 3},
      {0, 1e300, -1e300, 5},
      {5, 5},
      {0, 0, 0, 0, 0, 0, 1},
      {3},
      {},
  };
  // A fixed linear congruential generator, so the points repeat on every run; the top 24 bits
  // scaled by 2^-24 lie in [0, 1).
  std::uint32_t state = 7U;
  auto next = [&state] {
    state = state * 1664525U + 1013904223U;
    return static_cast<double>(state >> 8) / static_cast<double>(1U << 24);
  };
  for (const auto& x : tables) {
    std::vector<double> points{nan_value, inf, -inf, 0, 1, 1.5, 2, 3, 5, 7, 1e300};
    for (int k = 0; k < 200; ++k) points.push_back(-2.0 + 14.0 * next());
    for (double xp : points) {
      const std::int32_t i = tarn_pp_seek_index(x, xp);
      const auto n = static_cast<std::int32_t>(x.size());
      ASSERT_GE(i, -1);
      // For a single node or an empty table this bound leaves only -1 or 0.
      ASSERT_LE(i, std::max(0, n - 1));
      if (i >= 1) {
        // The direction is taken from the first and last nodes, and containment is checked in that
        // orientation.
        const double s = x.back() - x.front() >= 0 ? 1.0 : -1.0;
        const double a = x[static_cast<std::size_t>(i - 1)], b = x[static_cast<std::size_t>(i)];
        EXPECT_TRUE(s * a <= s * xp && s * xp <= s * b) << xp;
      }
    }
  }
  const std::vector<double> flat{1, 1, 1, 1};
  // A point equal to every node of a flat table is still found, while any other point is outside.
  EXPECT_GE(tarn_pp_seek_index(flat, 1.0), 1);
  EXPECT_EQ(tarn_pp_seek_index(flat, 2.0), 0);
}

TEST(Splines, CardinalSplinesFormAPartitionOfUnity) {
  const std::vector<double> x{0.0, 0.7, 1.0, 2.5, 4.0};
  const std::vector<double> y{1.0, -2.0, 0.5, 3.0, 2.0};
  // The nodes themselves first, then points inside and outside the range.
  std::vector<double> xp = x;
  // One point below the nodes, three inside and one above.
  for (double p : {-1.0, 0.3, 1.7, 3.9, 5.5}) xp.push_back(p);
  const auto m = static_cast<std::int32_t>(xp.size()), n = static_cast<std::int32_t>(x.size());
  FArray<double, 2> S({m, n}, 0.0);
  tarn_pp_basic_splines(xp, x, S);
  std::vector<double> d2y(x.size());
  tarn_pp_init_spline(x, y, d2y);
  for (std::int32_t k = 1; k <= m; ++k) {
    double row = 0.0, sy = 0.0;
    for (std::int32_t j = 1; j <= n; ++j) {
      row += S(k, j);
      sy += S(k, j) * y[static_cast<std::size_t>(j - 1)];
      if (k <= n) {
        // The first n points are the nodes themselves, where the cardinal splines form the
        // identity.
        EXPECT_NEAR(S(k, j), k == j ? 1.0 : 0.0, 1e-14);
      }
    }
    EXPECT_NEAR(row, 1.0, 1e-14) << k;
    double v = 0.0;
    tarn_pp_interpol_spline(x, y, d2y, xp[static_cast<std::size_t>(k - 1)], v);
    // Because the spline is linear in the data, row k times y equals the spline through y at that
    // point, including the linear continuation outside.
    EXPECT_NEAR(sy, v, 1e-13) << k;
  }
  FArray<double, 2> wrong({2, 2}, 9.0);
  // A 2 x 2 matrix does not fit 10 points by 5 nodes and is left with its 9.0 values.
  tarn_pp_basic_splines(xp, x, wrong);
  EXPECT_EQ(wrong(2, 2), 9.0);
}

TEST(LinearInterpolation, ValuesInsideOutsideAndClamped) {
  const std::vector<double> up{0, 1, 2}, vu{0, 1, 4}, down{2, 1, 0}, vd{4, 1, 0};
  const struct {
    const std::vector<double>*x, *y;
    double xp, free, clamped;
  } cases[] = {
      {&up, &vu, 3.0, 7.0, 4.0},    {&up, &vu, -1.0, -1.0, 0.0}, {&up, &vu, 1.5, 2.5, 2.5},
      {&up, &vu, 0.25, 0.25, 0.25}, {&down, &vd, 3.0, 7.0, 4.0}, {&down, &vd, -0.5, -0.5, 0.0},
      {&down, &vd, 1.5, 2.5, 2.5},
  };
  for (const auto& c : cases) {
    double v = 0.0;
    tarn_pp_interpol_scl(*c.x, c.xp, *c.y, v);
    // Leaving out the flag must act as false.
    EXPECT_DOUBLE_EQ(v, c.free) << c.xp;
    tarn_pp_interpol_scl(*c.x, c.xp, *c.y, v, false);
    EXPECT_DOUBLE_EQ(v, c.free) << c.xp;
    tarn_pp_interpol_scl(*c.x, c.xp, *c.y, v, true);
    EXPECT_DOUBLE_EQ(v, c.clamped) << c.xp;
  }
}

TEST(LinearInterpolation, ArrayMemberMatchesPointMember) {
  const std::vector<double> x{0.0, 0.1, 0.35, 0.9, 2.0}, y{3.0, -1.0, 0.7, 0.71, 5.0};
  std::vector<double> xp;
  for (int k = -10; k <= 30; ++k) xp.push_back(0.1 * k);
  for (bool clamp : {false, true}) {
    std::vector<double> yp(xp.size() + 1, -7.0);
    tarn_pp_interpol_arr(x, xp, y, yp, clamp);
    for (std::size_t k = 0; k < xp.size(); ++k) {
      double v = 0.0;
      tarn_pp_interpol_scl(x, xp[k], y, v, clamp);
      EXPECT_NEAR(yp[k], v, 1e-13) << xp[k];
    }
    // yp is one element longer than xp and its extra element must stay untouched.
    EXPECT_EQ(yp.back(), -7.0);
  }
}

TEST(LinearInterpolation, NearestValueOfIntegerTable) {
  const std::vector<double> x{0, 1, 2};
  const std::vector<std::int32_t> iy{10, 20, 30};
  const struct {
    double xp;
    std::int32_t expected;
  } cases[] = {{0.4, 10}, {0.5, 20}, {1.6, 30}, {1.5, 30}, {-3, 10}, {5, 30}, {1.0, 20}};
  for (const auto& c : cases) {
    std::int32_t v = 0;
    tarn_pp_interpol_int(x, c.xp, iy, v);
    EXPECT_EQ(v, c.expected) << c.xp;
  }
  const std::vector<double> one{7};
  const std::vector<std::int32_t> ione{99};
  // A one-node table returns its only value wherever the point lies.
  for (double xp : {-100.0, 7.0, 1e9}) {
    std::int32_t v = 0;
    tarn_pp_interpol_int(one, xp, ione, v);
    EXPECT_EQ(v, 99);
  }
}

}  // namespace
}  // namespace tarn
