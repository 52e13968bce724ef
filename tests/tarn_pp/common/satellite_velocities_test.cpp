/*
 * Checks the orbit fit against analytic truth. `sample` fills 1-based n x 3 position arrays from
 * circular orbits or polynomial motions. tarn_pp_satellite_velocities fits them and returns
 * positions and velocities at every sample, plus 6 x 3 coefficient arrays when their pointers are
 * given. tarn_pp_interpolate_trajectory evaluates those coefficients at any time and can also
 * return the angle theta between the satellites. The tests cover accuracy, exact reproduction of
 * polynomial motion, bit-for-bit agreement between the two routines, and NaN for the satellite
 * whose input or coefficient array is too small.
 */
#include "tarn_pp/common/tarn_pp_satellite_velocities.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

namespace tarn {
namespace {

// Used only for the circular-orbit rate below.
constexpr double gm_earth = 3.986004418e14;  // m^3/s^2

// Circular orbit of radius r in a plane inclined by inc about the x axis,
// starting at argument u0; position and velocity at time t.
struct CircularOrbit {
  double r, inc, u0;
  // Angular rate of a circular orbit, sqrt(GM/r^3); for r = 6.9e6 m this is about 1.1015e-3 rad/s,
  // a period of about 5700 s.
  double omega() const { return std::sqrt(gm_earth / (r * r * r)); }
  Vector3 position(double t) const {
    const double u = u0 + omega() * t;
    // The in-plane point (r cos u, r sin u, 0) rotated about the x axis by inc.
    return {r * std::cos(u), r * std::sin(u) * std::cos(inc), r * std::sin(u) * std::sin(inc)};
  }
  Vector3 velocity(double t) const {
    const double u = u0 + omega() * t, w = omega();
    // The time derivative of position(): each component is differentiated through u, so it gains a
    // factor w.
    return {-r * w * std::sin(u), r * w * std::cos(u) * std::cos(inc), r * w * std::cos(u) * std::sin(inc)};
  }
};

// time is 0-based while row i of the arrays belongs to time[i - 1].
struct Samples {
  std::vector<double> time;
  PositionArray r_leo, r_gns;
};

// Takes any callables returning a Vector3 indexed 0..2; sample i (1-based) is at t0 + dt (i - 1).
template <class Leo, class Gns>
Samples sample(int n, double t0, double dt, const Leo& leo, const Gns& gns) {
  Samples s;
  s.r_leo.allocate({n, 3}, 0.0);
  s.r_gns.allocate({n, 3}, 0.0);
  for (int i = 1; i <= n; ++i) {
    const double t = t0 + dt * (i - 1);
    s.time.push_back(t);
    const Vector3 a = leo(t), b = gns(t);
    for (int k = 1; k <= 3; ++k) {
      s.r_leo(i, k) = a[static_cast<std::size_t>(k - 1)];
      s.r_gns(i, k) = b[static_cast<std::size_t>(k - 1)];
    }
  }
  return s;
}

TEST(OrbitPolynomials, CircularOrbitsAt50HzToMillimetres) {
  const CircularOrbit leo{6.9e6, 1.2, 0.3}, gns{2.656e7, 0.96, 2.1};
  const double t0 = 1000.0, dt = 0.02;
  const int n = 3001;  // one minute
  // The orbits are evaluated at t - t0, so each satellite starts at its argument u0 on the first
  // sample; 3001 samples at 0.02 s span 60 s.
  const Samples s = sample(
      n, t0, dt, [&](double t) { return leo.position(t - t0); }, [&](double t) { return gns.position(t - t0); });
  FArray<double, 2> xleo, vleo, xgns, vgns;
  tarn_pp_satellite_velocities(s.time, s.r_leo, s.r_gns, xleo, vleo, xgns, vgns);
  // The outputs are allocated by the routine, one row per sample and three columns.
  ASSERT_EQ(xleo.extent(1), n);
  ASSERT_EQ(vgns.extent(2), 3);
  double worst_x = 0.0, worst_v = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double t = s.time[static_cast<std::size_t>(i - 1)] - t0;
    const Vector3 pl = leo.position(t), vl = leo.velocity(t), pg = gns.position(t), vg = gns.velocity(t);
    for (int k = 1; k <= 3; ++k) {
      const auto kk = static_cast<std::size_t>(k - 1);
      worst_x = std::max({worst_x, std::abs(xleo(i, k) - pl[kk]), std::abs(xgns(i, k) - pg[kk])});
      worst_v = std::max({worst_v, std::abs(vleo(i, k) - vl[kk]), std::abs(vgns(i, k) - vg[kk])});
    }
  }
  // Well inside millimetres and mm/s; a fit without its refinement pass loses
  // about a millimetre to the rounding of the normal equations.
  EXPECT_LT(worst_x, 1e-5);
  EXPECT_LT(worst_v, 1e-5);
}

TEST(OrbitPolynomials, PolynomialAndUniformMotionAreReproduced) {
  // Degree-5 motion in time (not in normalised time: the fit must rescale).
  auto quintic = [](double t) {
    const double u = t - 50.0;
    // u = t - 50 is zero at the first sample and reaches 100 at the last, so the cubic, quartic
    // and quintic terms matter over the span.
    return Vector3{7.0e6 + 100.0 * u - 0.5 * u * u + 1e-3 * u * u * u, -2.0e6 + 7000.0 * u + 2e-6 * std::pow(u, 5),
                   3.0e5 - 40.0 * u + 1e-4 * std::pow(u, 4)};
  };
  auto quintic_v = [](double t) {
    // The analytic derivative of quintic, component by component.
    const double u = t - 50.0;
    return Vector3{100.0 - u + 3e-3 * u * u, 7000.0 + 1e-5 * std::pow(u, 4), -40.0 + 4e-4 * u * u * u};
  };
  const Vector3 p0{2.0e7, 1.0e7, -5.0e6}, v0{-1200.0, 2500.0, 3100.0};
  auto uniform = [&](double t) { return p0 + (t - 50.0) * v0; };
  const int n = 501;
  // 501 samples at 0.2 s span 100 s; degree-5 motion should be reproduced to rounding, hence the
  // micrometre and 0.1 um/s tolerances.
  const Samples s = sample(n, 50.0, 0.2, quintic, uniform);
  FArray<double, 2> xleo, vleo, xgns, vgns;
  tarn_pp_satellite_velocities(s.time, s.r_leo, s.r_gns, xleo, vleo, xgns, vgns);
  // Only every 25th sample is checked, from the first to the last (501 = 1 + 20 x 25).
  for (int i = 1; i <= n; i += 25) {
    const double t = s.time[static_cast<std::size_t>(i - 1)];
    const Vector3 pl = quintic(t), vl = quintic_v(t), pg = uniform(t);
    for (int k = 1; k <= 3; ++k) {
      const auto kk = static_cast<std::size_t>(k - 1);
      EXPECT_NEAR(xleo(i, k), pl[kk], 1e-6);
      EXPECT_NEAR(vleo(i, k), vl[kk], 1e-7);
      EXPECT_NEAR(xgns(i, k), pg[kk], 1e-6);
      EXPECT_NEAR(vgns(i, k), v0[kk], 1e-7);
    }
  }
}

TEST(OrbitPolynomials, TrajectoryEvaluationMatchesSamplesAndExtrapolates) {
  const CircularOrbit leo{7.1e6, 0.4, -1.0}, gns{2.65e7, 1.1, 0.5};
  const int n = 201;
  const Samples s = sample(
      n, 0.0, 0.1, [&](double t) { return leo.position(t); }, [&](double t) { return gns.position(t); });
  FArray<double, 2> xleo, vleo, xgns, vgns, cl, cg;
  // Passing the coefficient pointers makes the routine size them 6 x 3.
  tarn_pp_satellite_velocities(s.time, s.r_leo, s.r_gns, xleo, vleo, xgns, vgns, &cl, &cg);
  ASSERT_EQ(cl.extent(1), 6);
  ASSERT_EQ(cg.extent(2), 3);

  // Omitting the coefficient outputs changes nothing else.
  FArray<double, 2> x2, v2, x3, v3;
  // The same fit without coefficient pointers; its outputs must be bit-identical.
  tarn_pp_satellite_velocities(s.time, s.r_leo, s.r_gns, x2, v2, x3, v3);
  for (int i = 1; i <= n; ++i)
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(x2(i, k), xleo(i, k));
      EXPECT_EQ(v3(i, k), vgns(i, k));
    }

  const Vector3 origin{0, 0, 0};
  // Both end samples and two interior ones; EXPECT_EQ demands that evaluating the coefficients at
  // a sample time reproduces the fit outputs exactly.
  for (int i : {1, 2, 77, n}) {
    Vector3 a, va, b, vb;
    tarn_pp_interpolate_trajectory(s.time, cl, cg, origin, s.time[static_cast<std::size_t>(i - 1)], a, va, b, vb);
    for (int k = 1; k <= 3; ++k) {
      const auto kk = static_cast<std::size_t>(k - 1);
      EXPECT_EQ(a[kk], xleo(i, k));
      EXPECT_EQ(va[kk], vleo(i, k));
      EXPECT_EQ(b[kk], xgns(i, k));
      EXPECT_EQ(vb[kk], vgns(i, k));
    }
  }
  // Two seconds outside the fitted span the same polynomials still follow the orbit.
  for (double t : {-2.0, 22.0}) {
    Vector3 a, va, b, vb;
    tarn_pp_interpolate_trajectory(s.time, cl, cg, origin, t, a, va, b, vb);
    EXPECT_LT(norm(a - leo.position(t)), 1e-2) << t;
    EXPECT_LT(norm(va - leo.velocity(t)), 1e-2) << t;
    EXPECT_LT(norm(b - gns.position(t)), 1e-2) << t;
  }
}

bool all_nan(const FArray<double, 2>& a) {
  for (std::int64_t i = 1; i <= a.extent(1); ++i)
    for (std::int64_t k = 1; k <= a.extent(2); ++k)
      if (!std::isnan(a(i, k))) return false;
  // An empty array does not count as all NaN, so an output left unallocated fails the check.
  return a.extent(1) > 0;
}

bool all_nan(const Vector3& v) { return std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z); }

// A copy of the first `rows` rows and `cols` columns, in storage of exactly
// that size (so that a read beyond it is caught).
FArray<double, 2> cut(const FArray<double, 2>& a, int rows, int cols) {
  // Zero-filled storage of exactly rows x cols.
  FArray<double, 2> c({rows, cols}, 0.0);
  for (int i = 1; i <= rows; ++i)
    for (int k = 1; k <= cols; ++k) c(i, k) = a(i, k);
  return c;
}

// A position array too short for the samples (fewer rows, or fewer than 3
// columns) gives no orbit for that satellite: its positions, velocities and
// coefficients are NaN, and the other satellite's are exactly those of a fit
// with both arrays whole.
TEST(OrbitPolynomials, ShortPositionArrayGivesNaNForItsSatelliteOnly) {
  const CircularOrbit leo{6.9e6, 1.2, 0.3}, gns{2.656e7, 0.96, 2.1};
  const int n = 301;
  const Samples s = sample(
      n, 0.0, 0.1, [&](double t) { return leo.position(t); }, [&](double t) { return gns.position(t); });
  FArray<double, 2> xl, vl, xg, vg, cl, cg;
  tarn_pp_satellite_velocities(s.time, s.r_leo, s.r_gns, xl, vl, xg, vg, &cl, &cg);

  const struct {
    const char* name;
    int leo_rows, leo_cols, gns_rows, gns_cols;
  } cases[] = {
      {"LEO one row short", n - 1, 3, n, 3}, {"LEO two columns", n, 2, n, 3}, {"GNSS one row short", n, 3, n - 1, 3},
      {"GNSS two columns", n, 3, n, 2},      {"both short", 10, 3, n, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PositionArray r_leo = cut(s.r_leo, c.leo_rows, c.leo_cols);
    const PositionArray r_gns = cut(s.r_gns, c.gns_rows, c.gns_cols);
    FArray<double, 2> xl2, vl2, xg2, vg2, cl2, cg2;
    tarn_pp_satellite_velocities(s.time, r_leo, r_gns, xl2, vl2, xg2, vg2, &cl2, &cg2);
    // An array counts as whole only with exactly n rows and 3 columns.
    const bool leo_whole = c.leo_rows == n && c.leo_cols == 3;
    const bool gns_whole = c.gns_rows == n && c.gns_cols == 3;
    // Even with a short input, the outputs keep n rows and the coefficients 6 x 3, filled with
    // NaN.
    ASSERT_EQ(xl2.extent(1), n);
    ASSERT_EQ(vg2.extent(1), n);
    ASSERT_EQ(cl2.extent(1), 6);
    ASSERT_EQ(cg2.extent(2), 3);
    for (const auto& [got, full, whole] :
         {std::tuple{&xl2, &xl, leo_whole}, std::tuple{&vl2, &vl, leo_whole}, std::tuple{&cl2, &cl, leo_whole},
          std::tuple{&xg2, &xg, gns_whole}, std::tuple{&vg2, &vg, gns_whole}, std::tuple{&cg2, &cg, gns_whole}}) {
      // The whole satellite must match the full fit bit for bit, so a short partner array must not
      // change its result.
      if (whole) {
        for (std::int64_t i = 1; i <= full->extent(1); ++i)
          for (int k = 1; k <= 3; ++k) ASSERT_EQ((*got)(i, k), (*full)(i, k)) << i << "," << k;
      } else {
        EXPECT_TRUE(all_nan(*got));
      }
    }
  }
}

// Coefficient arrays smaller than 6 x 3 likewise give NaN for that satellite
// (and for the angle between them); the other satellite is evaluated as usual.
TEST(OrbitPolynomials, ShortCoefficientArrayGivesNaNForItsSatelliteOnly) {
  const CircularOrbit leo{7.1e6, 0.4, -1.0}, gns{2.65e7, 1.1, 0.5};
  const int n = 201;
  const Samples s = sample(
      n, 0.0, 0.1, [&](double t) { return leo.position(t); }, [&](double t) { return gns.position(t); });
  FArray<double, 2> xl, vl, xg, vg, cl, cg;
  tarn_pp_satellite_velocities(s.time, s.r_leo, s.r_gns, xl, vl, xg, vg, &cl, &cg);
  const Vector3 origin{0, 0, 0};
  // 7.3 s lies inside the 0..20 s span; a, b and theta from the full coefficients are the
  // reference.
  const double t = 7.3;
  Vector3 a, va, b, vb;
  double theta = 0.0;
  tarn_pp_interpolate_trajectory(s.time, cl, cg, origin, t, a, va, b, vb, &theta);

  // A default FArray that is never allocated.
  const FArray<double, 2> none;
  const struct {
    const char* name;
    const FArray<double, 2> leo, gns;
    bool leo_ok, gns_ok;
  } cases[] = {
      {"LEO 5 rows", cut(cl, 5, 3), cg, false, true},
      {"LEO 2 columns", cut(cl, 6, 2), cg, false, true},
      {"GNSS 5 rows", cl, cut(cg, 5, 3), true, false},
      {"GNSS not allocated", cl, none, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Vector3 a2, va2, b2, vb2;
    double theta2 = 0.0;
    tarn_pp_interpolate_trajectory(s.time, c.leo, c.gns, origin, t, a2, va2, b2, vb2, &theta2);
    if (c.leo_ok) {
      EXPECT_EQ(a2, a);
      EXPECT_EQ(va2, va);
    } else {
      EXPECT_TRUE(all_nan(a2));
      EXPECT_TRUE(all_nan(va2));
    }
    if (c.gns_ok) {
      EXPECT_EQ(b2, b);
      EXPECT_EQ(vb2, vb);
    } else {
      EXPECT_TRUE(all_nan(b2));
      EXPECT_TRUE(all_nan(vb2));
    }
    // theta needs both satellites, so it is NaN in every case.
    EXPECT_TRUE(std::isnan(theta2));
  }
}

TEST(OrbitPolynomials, AngleBetweenSatellitesSeenFromCentre) {
  // Coefficient arrays of constant positions: theta is the plain angle between
  // the two positions taken from the centre.
  const Vector3 r_coc{1000.0, -2000.0, 500.0};
  const struct {
    Vector3 leo, gns;
    double theta;
  } cases[] = {
      {{7e6, 0, 0}, {0, 2.6e7, 0}, std::acos(0.0)},
      {{7e6, 0, 0}, {-2.6e7, 2.6e7, 0}, 3.0 * std::atan(1.0)},
      {{7e6, 7e6, 0}, {2.6e7, 2.6e7, 0}, 0.0},
      {{7e6, 0, 0}, {-2.6e7, 0, 0}, 0.0},  // anti-parallel: zero axis
  };
  const std::vector<double> time{0.0, 10.0};
  for (const auto& c : cases) {
    // Only row 1 is filled, which makes each position constant in time; the stored positions are
    // offset by r_coc so that theta, taken from r_coc, is the angle between c.leo and c.gns.
    FArray<double, 2> cl({6, 3}, 0.0), cg({6, 3}, 0.0);
    for (int k = 1; k <= 3; ++k) {
      cl(1, k) = (c.leo + r_coc)[static_cast<std::size_t>(k - 1)];
      cg(1, k) = (c.gns + r_coc)[static_cast<std::size_t>(k - 1)];
    }
    Vector3 a, va, b, vb, a0, va0, b0, vb0;
    // Starts at -1 so that a theta left unwritten fails the check.
    double theta = -1.0;
    tarn_pp_interpolate_trajectory(time, cl, cg, r_coc, 3.0, a, va, b, vb, &theta);
    EXPECT_NEAR(theta, c.theta, 1e-12);
    // With constant coefficients the velocity is exactly zero.
    EXPECT_EQ(norm(va), 0.0);
    // Leaving out theta must not change the positions.
    tarn_pp_interpolate_trajectory(time, cl, cg, r_coc, 3.0, a0, va0, b0, vb0);
    EXPECT_EQ(a0, a);
    EXPECT_EQ(b0, b);
  }
}

}  // namespace
}  // namespace tarn
