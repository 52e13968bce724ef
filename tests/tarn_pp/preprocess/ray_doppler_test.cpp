#include "tarn_pp/preprocess/tarn_pp_ray_doppler.hpp"
#include "tarn_utils/coordinates/impact_parameter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarn {
namespace {

constexpr double c = 299792458.0;

Vector3 cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(const Vector3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
double angle_between(const Vector3& a, const Vector3& b) { return std::atan2(length(cross(a, b)), dot(a, b)); }

// An occultation geometry in a tilted plane: LEO at 6900 km, GNSS satellite at
// 26600 km from the centre, placed so that the straight line between them
// passes 6420 km from the centre.
struct Geometry {
  Vector3 xleo, xgns;
  Geometry() {
    const double rl = 6.9e6, rg = 2.66e7, p0 = 6.42e6;
    const double theta = std::acos(p0 / rl) + std::acos(p0 / rg);
    const Vector3 e1 = Vector3{1.0, 0.2, -0.3} / length({1.0, 0.2, -0.3});
    Vector3 e2 = cross(Vector3{0.1, 0.4, 1.0}, e1);
    e2 = e2 / length(e2);
    const double ul = 0.35, ug = ul + theta;
    xleo = rl * (std::cos(ul) * e1 + std::sin(ul) * e2);
    xgns = rg * (std::cos(ug) * e1 + std::sin(ug) * e2);
  }
  double straight_impact() const { return length(cross(xleo, xgns)) / length(xgns - xleo); }
  Vector3 normal() const { return cross(xleo, xgns) / length(cross(xleo, xgns)); }
};

const Vector3 v_leo{-3100.0, 6200.0, 2500.0};
const Vector3 v_gns{1800.0, -2600.0, 900.0};

TEST(RayDoppler, StraightRayHasNoBendingAndTheVacuumDoppler) {
  const Geometry g;
  const double p0 = g.straight_impact();
  double doppler = 1.0, bangle = 1.0;
  tarn_pp_impact2doppler(g.xleo, v_leo, g.xgns, v_gns, p0, doppler, bangle);
  EXPECT_NEAR(bangle, 0.0, 1e-12);
  const Vector3 u = (g.xleo - g.xgns) / length(g.xleo - g.xgns);
  const double expected = (dot(v_gns, u) - dot(v_leo, u)) / (c - dot(v_gns, u));
  EXPECT_NEAR(doppler, expected, 1e-15);
}

TEST(RayDoppler, BendingSatisfiesTheRayGeometry) {
  const Geometry g;
  const double p0 = g.straight_impact();
  const double rl = length(g.xleo), rg = length(g.xgns), theta = angle_between(g.xleo, g.xgns);
  double previous = -10.0;
  for (double dp : {-60000.0, -5000.0, -10.0, 0.0, 10.0, 3000.0, 40000.0, 200000.0}) {
    const double p = p0 + dp;
    double doppler = 0.0, bangle = 0.0;
    tarn_pp_impact2doppler(g.xleo, v_leo, g.xgns, v_gns, p, doppler, bangle);
    EXPECT_NEAR(theta, std::acos(p / rl) + std::acos(p / rg) + bangle, 1e-12) << dp;
    if (dp != 0.0) {
      EXPECT_EQ(bangle > 0.0, dp > 0.0) << dp;
    }
    EXPECT_GT(bangle, previous) << dp;
    previous = bangle;
    EXPECT_NEAR(impact_parameter_0d(g.xleo, g.xgns, bangle), p, 1e-6) << dp;
  }
}

TEST(RayDoppler, RestAndOutOfPlaneMotionGiveNoShift) {
  const Geometry g;
  const double p = g.straight_impact() + 25000.0;
  double doppler = 1.0, bangle = 0.0;
  const Vector3 rest{0.0, 0.0, 0.0};
  tarn_pp_impact2doppler(g.xleo, rest, g.xgns, rest, p, doppler, bangle);
  EXPECT_EQ(doppler, 0.0);

  double d_ref = 0.0, d_perp = 0.0, b2 = 0.0;
  tarn_pp_impact2doppler(g.xleo, v_leo, g.xgns, v_gns, p, d_ref, bangle);
  const Vector3 n = g.normal();
  tarn_pp_impact2doppler(g.xleo, v_leo + 4000.0 * n, g.xgns, v_gns - 2500.0 * n, p, d_perp, b2);
  EXPECT_NEAR(d_perp, d_ref, 1e-15);
  EXPECT_EQ(b2, bangle);
}

// Phase path between the two satellites in a spherically symmetric medium
// whose rays of impact parameter p are bent by alpha(p) = a0 exp(-(p - a)/H):
// L = sqrt(rl^2 - p^2) + sqrt(rg^2 - p^2) + p alpha(p) + integral_p^inf alpha,
// with p solving theta = acos(p/rl) + acos(p/rg) + alpha(p). Its gradient at
// the LEO is the arriving ray direction, at the GNSS satellite minus the
// departing one, so finite differences of L give the Doppler of the ray.
struct BendingLaw {
  double a0, H;
  double a = 6.4e6;
  double alpha(double p) const { return a0 * std::exp(-(p - a) / H); }
  double integral(double p) const { return a0 * H * std::exp(-(p - a) / H); }

  double impact(const Vector3& xl, const Vector3& xg) const {
    const double rl = length(xl), rg = length(xg), theta = angle_between(xl, xg);
    // Within 100 km of the straight line the laws used here leave one ray:
    // the mismatch decreases with p.
    const double p0 = length(cross(xl, xg)) / length(xg - xl);
    double lo = p0 - 1.0e5, hi = std::min(p0 + 1.0e5, std::min(rl, rg));
    while (true) {
      const double mid = 0.5 * (lo + hi);
      if (mid == lo || mid == hi) return mid;
      const double f = std::acos(mid / rl) + std::acos(mid / rg) + alpha(mid) - theta;
      (f > 0.0 ? lo : hi) = mid;
    }
  }
  double path(const Vector3& xl, const Vector3& xg) const {
    const double rl = length(xl), rg = length(xg), p = impact(xl, xg);
    return std::sqrt(rl * rl - p * p) + std::sqrt(rg * rg - p * p) + p * alpha(p) + integral(p);
  }
};

TEST(RayDoppler, DopplerMatchesFiniteDifferencesOfThePhasePath) {
  const Geometry g;
  const double h = 1e-3;  // s
  const BendingLaw laws[] = {{0.0, 7000.0}, {0.02, 7000.0}, {0.2, 7000.0}, {-0.002, 50000.0}};
  for (const BendingLaw& law : laws) {
    const double a0 = law.a0;
    const double p = law.impact(g.xleo, g.xgns);
    const Vector3 rest{0.0, 0.0, 0.0};
    double doppler = 0.0, bangle = 0.0;

    // Only the LEO moves: doppler = -(v_leo . e_l) / c.
    tarn_pp_impact2doppler(g.xleo, v_leo, g.xgns, rest, p, doppler, bangle);
    EXPECT_NEAR(bangle, law.alpha(p), 1e-12) << a0;
    const double dl = (law.path(g.xleo + h * v_leo, g.xgns) - law.path(g.xleo - h * v_leo, g.xgns)) / (2.0 * h);
    EXPECT_NEAR(-c * doppler, dl, 1e-4) << a0;

    // Only the GNSS satellite moves: doppler = (v_gns . e_g) / (c - v_gns . e_g).
    tarn_pp_impact2doppler(g.xleo, rest, g.xgns, v_gns, p, doppler, bangle);
    const double dg = (law.path(g.xleo, g.xgns + h * v_gns) - law.path(g.xleo, g.xgns - h * v_gns)) / (2.0 * h);
    EXPECT_NEAR(c * doppler / (1.0 + doppler), -dg, 1e-4) << a0;
  }
}

}  // namespace
}  // namespace tarn
