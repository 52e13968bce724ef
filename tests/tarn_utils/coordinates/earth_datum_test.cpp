/*
 * Checks the Earth datum routines against closed forms and independent reference computations.
 * datum_param looks a datum up by name and returns its shift, semi-major axis and flattening, and
 * datum_erad gives three radii at a latitude. ecftogeo converts between geodetic and Cartesian
 * positions in the direction its last argument picks, and datum_trans moves a position from one
 * datum to another. eradl and egravity are latitude formulas checked at a few points. Unknown
 * names put the value miss into every output, and the tests compare it exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "tarn_utils/coordinates/earth_datum.hpp"

namespace tarn {
namespace {

constexpr double d2r = std::numbers::pi / 180.0;
constexpr double miss = -9999999.0;

struct ParamCase {
  std::string name;
  double ae, f, x, y, z;
};

// Matching is exact and case-sensitive on the first six characters: 'WGS84 with a comment' and
// 'SPHEREOID' hit, 'wgs84', ' WGS84' and 'WGS8' miss, and empty or blank names read as WGS84.
TEST(DatumParam, LookUpByFirstSixCharacters) {
  const ParamCase cases[] = {
      {"", 6378137.0, 0.003352810704800373, 0, 0, 0},
      {"      ", 6378137.0, 0.003352810704800373, 0, 0, 0},
      {"WGS84", 6378137.0, 0.003352810704800373, 0, 0, 0},
      {"WGS84 with a comment", 6378137.0, 0.003352810704800373, 0, 0, 0},
      {"OSGB36", 6377563.4, 1.0 / 299.32496, 375, -111, 431},
      {"ED50", 6378388.0, 1.0 / 297.0, -87, -98, -121},
      {"NAD27", 6378206.4, 1.0 / 294.9787, -8, 160, 176},
      {"KL86", 6367160.0, 1.0 / 298.25, 0, 0, 0},
      {"ECF", -6356750.0, 0.0, 0, 0, 0},
      {"SPHERE", 6367000.0, 0.0, 0, 0, 0},
      {"SPHEREOID", 6367000.0, 0.0, 0, 0, 0},
      {"wgs84", miss, miss, miss, miss, miss},
      {" WGS84", miss, miss, miss, miss, miss},
      {"WGS8", miss, miss, miss, miss, miss},
  };
  for (const auto& c : cases) {
    EarthPosition shift;
    double ae = 0, f = 0;
    datum_param(c.name, shift, ae, f);
    EXPECT_EQ(ae, c.ae) << c.name;
    EXPECT_EQ(f, c.f) << c.name;
    EXPECT_EQ(shift, (EarthPosition{c.x, c.y, c.z})) << c.name;
  }
}

TEST(DatumErad, RadiiAtEquatorAndPole) {
  const double a = 6378137.0, f = 1.0 / 298.25722, e2 = f * (2.0 - f);
  double rm, rn, rc;
  datum_erad("WGS84", 0.0, rm, rn, rc);
  EXPECT_NEAR(rm, a * (1.0 - e2), 1e-8);
  EXPECT_NEAR(rn, a, 1e-8);
  EXPECT_NEAR(rc, a, 1e-8);
  // At the pole rm and rn meet at a/sqrt(1-e2); since sqrt(1-e2) equals 1-f, rc there is b.
  datum_erad("WGS84", 90.0, rm, rn, rc);
  EXPECT_NEAR(rm, a / std::sqrt(1.0 - e2), 1e-8);
  EXPECT_NEAR(rn, a / std::sqrt(1.0 - e2), 1e-8);
  EXPECT_NEAR(rc, a * std::sqrt(1.0 - e2), 1e-8);  // the semi-minor axis
  // The meridian ellipse at polar angle 30 degrees from its centre.
  datum_erad("WGS84", 30.0, rm, rn, rc);
  const double b = a * (1.0 - f);
  const double t = 30.0 * d2r;
  EXPECT_NEAR(rc, a * b / std::hypot(b * std::cos(t), a * std::sin(t)), 1e-7);
  const struct {
    const char* name;
    double r;
  } flat[] = {{"SPHERE", 6367000.0}, {"ECF", 6356750.0}, {"nothing", miss}};
  // ECF gives a positive 6356750 in all three radii, although datum_param reports its axis as
  // negative.
  for (const auto& c : flat) {
    datum_erad(c.name, 37.0, rm, rn, rc);
    EXPECT_EQ(rm, c.r);
    EXPECT_EQ(rn, c.r);
    EXPECT_EQ(rc, c.r);
  }
}

TEST(Ecftogeo, GeodeticToCartesianUsesTheMappedLatitude) {
  const double a = 6378137.0, f = 1.0 / 298.25722, b = a * (1.0 - f);
  EarthPosition ecf{}, geo{45.0, 0.0, 0.0};
  // Direction -1 fills ecf from geo; the given latitude is not the latitude of the normal but is
  // mapped down by tan(normal) = (b/a)^2 tan(given).
  ecftogeo(ecf, "WGS84", geo, -1);
  // On the ellipse, in the meridian 0, with the normal at atan((b/a)^2).
  EXPECT_NEAR(ecf[0] * ecf[0] / (a * a) + ecf[2] * ecf[2] / (b * b), 1.0, 1e-15);
  EXPECT_EQ(ecf[1], 0.0);
  const double normal_lat = std::atan2(ecf[2] / (b * b), ecf[0] / (a * a));
  EXPECT_NEAR(normal_lat, std::atan((b / a) * (b / a)), 1e-14);
  EXPECT_LT(normal_lat / d2r, 45.0);
  // And back.
  EarthPosition back{};
  ecftogeo(ecf, "WGS84", back, 1);
  EXPECT_NEAR(back[0], 45.0, 1e-9);
  EXPECT_EQ(back[1], 0.0);
  EXPECT_NEAR(back[2], 0.0, 1e-4);  // the iteration stops at 1e-8 rad
  // Source arrays untouched.
  EXPECT_EQ(geo, (EarthPosition{45.0, 0.0, 0.0}));
}

TEST(Ecftogeo, CartesianToGeodeticHeights) {
  const double a = 6378137.0, f = 1.0 / 298.25722, b = a * (1.0 - f);
  struct Case {
    EarthPosition ecf;
    double lat, lon, h;
  };
  // Points on the axes and on the equator have closed-form answers: 7000 km out along -y gives
  // longitude -90 and height 7000e3 - a.
  const Case cases[] = {
      {{6378137.0, 0.0, 0.0}, 0.0, 0.0, 0.0},
      {{0.0, -7000e3, 0.0}, 0.0, -90.0, 7000e3 - a},
      {{0.0, 0.0, b + 1000.0}, 90.0, 0.0, 1000.0},  // on the polar axis
      {{0.0, 0.0, -(b + 250.0)}, -90.0, 0.0, 250.0},
      // Half a metre off the axis: 0.5 m over the polar radius of curvature
      // a^2/b, mapped by (b/a)^2.
      {{0.5, 0.0, b + 500.0}, 90.0 - (b / a) * (b / a) * 0.5 / (a * a / b + 500.0) / d2r, 0.0, 500.0},
  };
  for (const auto& c : cases) {
    EarthPosition ecf = c.ecf, geo{};
    ecftogeo(ecf, "WGS84", geo, 1);
    EXPECT_NEAR(geo[0], c.lat, 1e-10);
    EXPECT_NEAR(geo[1], c.lon, 1e-12);
    EXPECT_NEAR(geo[2], c.h, 1e-6) << c.ecf[0] << " " << c.ecf[2];
  }
  // A general point: the height is the exact one; the latitude is the
  // iterated geodetic latitude mapped by atan(tan(phi) / (b/a)^2).
  const double e2 = f * (2.0 - f), lat = 33.0 * d2r, lon = 120.0 * d2r, h = 8000.0;
  const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
  EarthPosition ecf{(n + h) * std::cos(lat) * std::cos(lon), (n + h) * std::cos(lat) * std::sin(lon),
                    (n * (1.0 - e2) + h) * std::sin(lat)};
  EarthPosition geo{};
  ecftogeo(ecf, "WGS84", geo, 1);
  EXPECT_NEAR(geo[2], h, 1e-4);
  EXPECT_NEAR(geo[1], 120.0, 1e-12);
  EXPECT_NEAR(geo[0], std::atan(std::tan(lat) / ((b / a) * (b / a))) / d2r, 1e-8);
}

// With ECF, direction 1 copies ecf into geo and direction -1 copies geo into ecf; SPHERE and
// unknown names write miss into whichever array is the target.
TEST(Ecftogeo, EcfCopiesSphereAndUnknownGiveMissing) {
  for (int dir : {1, -1}) {
    EarthPosition ecf{1.0, 2.0, 3.0}, geo{4.0, 5.0, 6.0};
    ecftogeo(ecf, "ECF", geo, dir);
    if (dir == 1) {
      EXPECT_EQ(geo, (EarthPosition{1.0, 2.0, 3.0}));
    } else {
      EXPECT_EQ(ecf, (EarthPosition{4.0, 5.0, 6.0}));
    }
    for (const char* name : {"SPHERE", "MOON"}) {
      EarthPosition e2{1.0, 2.0, 3.0}, g2{4.0, 5.0, 6.0};
      ecftogeo(e2, name, g2, dir);
      const EarthPosition& target = dir == 1 ? g2 : e2;
      EXPECT_EQ(target, (EarthPosition{miss, miss, miss})) << name;
    }
  }
}

// Geodetic to Cartesian on an ellipsoid (plain geodetic latitude), and back by
// iteration: the full three-dimensional shift for comparison with the
// abridged Molodensky formulas.
EarthPosition to_cart(const EarthPosition& g, double a, double f) {
  // Plain geodetic formula with the prime-vertical radius n; no latitude mapping is applied here.
  const double e2 = f * (2.0 - f), la = g[0] * d2r, lo = g[1] * d2r;
  const double n = a / std::sqrt(1.0 - e2 * std::sin(la) * std::sin(la));
  return {(n + g[2]) * std::cos(la) * std::cos(lo), (n + g[2]) * std::cos(la) * std::sin(lo),
          (n * (1.0 - e2) + g[2]) * std::sin(la)};
}
// Fixed-point iteration starting from the geocentric angle, run for 30 rounds; the height p
// cos(phi) + z sin(phi) - a^2/n needs no division by cos(phi), so it also holds near the poles.
EarthPosition to_geod(const EarthPosition& r, double a, double f) {
  const double e2 = f * (2.0 - f), p = std::hypot(r[0], r[1]);
  double phi = std::atan2(r[2], p), n = a;
  for (int i = 0; i < 30; ++i) {
    n = a / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
    phi = std::atan2(r[2] + e2 * n * std::sin(phi), p);
  }
  return {phi / d2r, std::atan2(r[1], r[0]) / d2r, p * std::cos(phi) + r[2] * std::sin(phi) - a * a / n};
}

TEST(DatumTrans, Osgb36ToWgs84AgainstTheFullShift) {
  const EarthPosition in{52.0, -1.0, 100.0};
  EarthPosition out{};
  datum_trans("OSGB36", in, "WGS84", out);
  // The reference takes the position to Cartesian on the OSGB36 ellipsoid, adds the table's shift
  // (375, -111, 431) and converts back on WGS84.
  EarthPosition c = to_cart(in, 6377563.4, 1.0 / 299.32496);
  c = {c[0] + 375.0, c[1] - 111.0, c[2] + 431.0};
  const EarthPosition ref = to_geod(c, 6378137.0, 1.0 / 298.25722);
  // The abridged formulas agree with the full shift to a few metres.
  EXPECT_NEAR(out[0], ref[0], 3e-5);
  EXPECT_NEAR(out[1], ref[1], 3e-5);
  EXPECT_NEAR(out[2], ref[2], 3.0);
  // These bounds show that a shift was applied and that it has the expected size: latitude moves
  // by 1e-4 to 1e-2 degrees and height by 10 to 100 m.
  EXPECT_GT(std::abs(out[0] - in[0]), 1e-4);
  EXPECT_LT(std::abs(out[0] - in[0]), 1e-2);
  EXPECT_GT(std::abs(out[2] - in[2]), 10.0);
  EXPECT_LT(std::abs(out[2] - in[2]), 100.0);
  // ED50 to WGS84 in central Europe.
  const EarthPosition e{48.0, 11.0, 500.0};
  datum_trans("ED50", e, "WGS84", out);
  EarthPosition ce = to_cart(e, 6378388.0, 1.0 / 297.0);
  ce = {ce[0] - 87.0, ce[1] - 98.0, ce[2] - 121.0};
  const EarthPosition re = to_geod(ce, 6378137.0, 1.0 / 298.25722);
  EXPECT_NEAR(out[0], re[0], 3e-5);
  EXPECT_NEAR(out[1], re[1], 3e-5);
  EXPECT_NEAR(out[2], re[2], 3.0);
}

TEST(DatumTrans, CopiesCartesianRoundTripAndUnknownNames) {
  const EarthPosition pos{12.5, -170.25, 321.0};
  EarthPosition out{};
  // Equal datums copy the position unchanged, and an empty or blank name counts as WGS84.
  for (auto [a, b] : {std::pair{"WGS84", "WGS84"}, std::pair{"", "WGS84"}, std::pair{"WGS84", "    "},
                      std::pair{"ECF", "ECF"}, std::pair{"SPHERE", "SPHERE"}}) {
    datum_trans(a, pos, b, out);
    EXPECT_EQ(out, pos) << a << "->" << b;
  }
  // WGS84 -> ECF is what ecftogeo gives; and back returns the position.
  EarthPosition ecf{}, geo = pos;
  datum_trans("WGS84", pos, "ECF", out);
  // ecftogeo in direction -1 writes ecf from geo, which gives the reference for WGS84 to ECF.
  ecftogeo(ecf, "WGS84", geo, -1);
  EXPECT_EQ(out, ecf);
  EarthPosition back{};
  datum_trans("ECF", out, "WGS84", back);
  EXPECT_NEAR(back[0], pos[0], 1e-9);
  EXPECT_NEAR(back[1], pos[1], 1e-9);
  EXPECT_NEAR(back[2], pos[2], 1e-4);
  // Names in the wrong case, unknown names and any pairing of ECF with SPHERE all fill the output
  // with miss.
  for (auto [a, b] : {std::pair{"MARS", "WGS84"}, std::pair{"WGS84", "wgs84"}, std::pair{"ECF", "SPHERE"},
                      std::pair{"SPHERE", "ECF"}}) {
    datum_trans(a, pos, b, out);
    EXPECT_EQ(out, (EarthPosition{miss, miss, miss})) << a << "->" << b;
  }
}

TEST(EarthFormulas, LocalRadiusAndSurfaceGravity) {
  // The expected values are sums of the float-rounded constants 10.6924, 6367.47 and 0.022, so the
  // float result compares exactly; equator and pole differ by 2 x 10.6924.
  EXPECT_EQ(eradl(0.0f), static_cast<float>(10.692399978637695 + 6367.47021484375 - 0.02199999988079071));
  EXPECT_EQ(eradl(90.0f), static_cast<float>(-10.692399978637695 + 6367.47021484375 - 0.02199999988079071));
  EXPECT_NEAR(eradl(45.0f), 6367.47 + 0.022, 1e-3);
  EXPECT_FLOAT_EQ(egravity(0.0f, 0.0f), static_cast<float>(9.784 * (1.0 - 0.00266)));
  // The second argument lowers gravity by 0.00028 of its value per unit; at the pole gravity is
  // 9.784, which is more than at 45 degrees.
  EXPECT_FLOAT_EQ(egravity(0.0f, 10.0f), static_cast<float>(9.784 * (1.0 - 0.00266 - 10.0 * 0.00028)));
  EXPECT_NEAR(egravity(90.0f, 0.0f), 9.784f, 1e-5f);
  EXPECT_GT(egravity(90.0f, 0.0f), egravity(45.0f, 0.0f));
}

}  // namespace
}  // namespace tarn
