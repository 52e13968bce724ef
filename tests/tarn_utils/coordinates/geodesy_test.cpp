/*
 * Checks the WGS84 conversions between geodetic and Cartesian coordinates, and the radius and
 * centre of curvature along an azimuth, against references computed here from the defining
 * constants. exact_geodetic iterates the inverse until it converges, and the closed-form
 * cart2geod_0d is measured against it for accuracy and for the sign of its latitude bias. radius_m
 * and radius_n give the meridional and prime-vertical radii, and curvature is checked against them
 * through Euler's formula. The array forms must match the single-point calls bit for bit.
 */
#include "tarn_utils/coordinates/geodesy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tarn {
namespace {

// WGS84 from its defining constants.
constexpr double a = 6378137.0;
constexpr double finv = 298.257223563;
// f is derived at run time from the inverse flattening, so e2 = f(2 - f) is the first eccentricity
// squared and b is the semi-minor axis, about 6356752.314245 m, the value the pole test expects.
const double f = 1.0 / finv;
const double e2 = f * (2.0 - f);
const double b = a * (1.0 - f);
constexpr double d2r = std::numbers::pi / 180.0;

// Exact geodetic coordinates by fixed-point iteration to convergence.
void exact_geodetic(const Vector3& r, double& lat, double& lon, double& h) {
  const double p = std::hypot(r.x, r.y);
  // The starting latitude is the one a point on the surface would have, tan(phi) = z / (p (1 -
  // e2)).
  double phi = std::atan2(r.z, p * (1.0 - e2));
  double n = a;
  // There is no convergence test: fifty passes of N(phi), then h, then phi are far more than
  // double precision needs at these heights.
  for (int i = 0; i < 50; ++i) {
    n = a / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
    const double hh = p / std::cos(phi) - n;
    phi = std::atan2(r.z, p * (1.0 - e2 * n / (n + hh)));
  }
  n = a / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
  lat = phi / d2r;
  lon = std::atan2(r.y, r.x) / d2r;
  // This height form uses cos and sin of phi rather than dividing by cos(phi).
  h = p * std::cos(phi) + r.z * std::sin(phi) - a * a / n;
}

TEST(Geod2Cart, ReferencePointsAndEllipsoidGeometry) {
  Vector3 r;
  geod2cart_0d(0, 0, 0, r);
  // At latitude and longitude zero the result must equal the semi-major axis exactly, not just
  // nearly.
  EXPECT_EQ(r.x, 6378137.0);
  EXPECT_EQ(r.y, 0.0);
  EXPECT_EQ(r.z, 0.0);
  geod2cart_0d(90, 0, 0, r);
  EXPECT_NEAR(r.z, 6356752.314245179, 1e-8);
  EXPECT_NEAR(r.x, 0.0, 1e-8);
  // Surface points lie on the ellipse; a height moves along the normal.
  for (double lat : {-75.0, -30.0, 12.5, 45.0, 60.0, 89.0}) {
    for (double lon : {-170.0, 10.0, 123.0}) {
      Vector3 r0, rh;
      geod2cart_0d(lat, lon, 0.0, r0);
      // 20200 km, a GNSS orbit height, tests the normal offset far from the surface.
      geod2cart_0d(lat, lon, 20200e3, rh);
      // The ellipse equation (x^2 + y^2)/a^2 + z^2/b^2 = 1 must hold to rounding for points at
      // zero height.
      const double pp = (r0.x * r0.x + r0.y * r0.y) / (a * a) + r0.z * r0.z / (b * b);
      EXPECT_NEAR(pp, 1.0, 1e-15);
      // u is the unit geodetic normal, so the height must add exactly h * u to the surface point.
      const Vector3 u{std::cos(lat * d2r) * std::cos(lon * d2r), std::cos(lat * d2r) * std::sin(lon * d2r),
                      std::sin(lat * d2r)};
      EXPECT_NEAR(rh.x - r0.x, 20200e3 * u.x, 1e-7);
      EXPECT_NEAR(rh.y - r0.y, 20200e3 * u.y, 1e-7);
      EXPECT_NEAR(rh.z - r0.z, 20200e3 * u.z, 1e-7);
    }
  }
}

TEST(Cart2Geod, EquatorAndPole) {
  double lat, lon, h;
  cart2geod_0d({7000e3, 0, 0}, lat, lon, h);
  EXPECT_EQ(lat, 0.0);
  EXPECT_EQ(lon, 0.0);
  // On the axes the inverse must return exact angles and a height equal to the distance minus a,
  // or minus b at the pole.
  EXPECT_NEAR(h, 7000e3 - 6378137.0, 1e-8);
  cart2geod_0d({0, -6500e3, 0}, lat, lon, h);
  EXPECT_EQ(lat, 0.0);
  EXPECT_EQ(lon, -90.0);
  EXPECT_NEAR(h, 6500e3 - 6378137.0, 1e-8);
  cart2geod_0d({0.0, 0.0, 6400e3}, lat, lon, h);
  EXPECT_NEAR(lat, 90.0, 1e-13);
  EXPECT_EQ(lon, 0.0);
  EXPECT_NEAR(h, 6400e3 - 6356752.314245179, 1e-8);
}

TEST(Cart2Geod, ClosedFormAgainstExactInverse) {
  // Height within a millimetre up to GNSS orbit heights; longitude exact;
  // latitude a little nearer the equator, by less than 1e-3 degrees, the
  // bias largest near 60 degrees.
  double worst = 0.0, worst_lat = 0.0;
  for (int ilat = -89; ilat <= 89; ilat += 1) {
    for (double h : {-5e3, 0.0, 300e3, 20200e3}) {
      Vector3 r;
      // Longitude is held at 37 degrees while latitude runs from -89 to 89 in whole degrees at
      // four heights.
      geod2cart_0d(ilat, 37.0, h, r);
      double lat, lon, hh, elat, elon, eh;
      cart2geod_0d(r, lat, lon, hh);
      exact_geodetic(r, elat, elon, eh);
      EXPECT_NEAR(hh, eh, 1e-3) << ilat << " " << h;
      EXPECT_NEAR(lon, 37.0, 1e-12);
      EXPECT_LT(std::abs(lat - elat), 1e-3);
      if (ilat != 0) {
        // Except on the equator the closed-form latitude never lies farther from the equator than
        // the exact one.
        EXPECT_LT(std::abs(lat), std::abs(elat) + 1e-12) << ilat;
      }
      // The largest bias is tracked only at zero height in the northern hemisphere.
      if (h == 0.0 && ilat > 0 && elat - lat > worst) {
        worst = elat - lat;
        worst_lat = ilat;
      }
    }
  }
  EXPECT_GT(worst, 0.0);
  EXPECT_GE(worst_lat, 55.0);
  EXPECT_LE(worst_lat, 65.0);
}

TEST(Cart2Geod, RoundTripAt45) {
  Vector3 r;
  geod2cart_0d(45, 10, 0, r);
  double lat, lon, h;
  cart2geod_0d(r, lat, lon, h);
  EXPECT_NEAR(lon, 10.0, 1e-12);
  EXPECT_NEAR(h, 0.0, 1e-8);
  // Consistent with the bias above, the round trip lands just south of 45 degrees, by less than
  // 1e-3.
  EXPECT_LT(lat, 45.0);
  EXPECT_GT(lat, 45.0 - 1e-3);
}

TEST(GeodeticArrays, RowByRowEqualsSingleValues) {
  const double lat[3] = {10.0, -45.0, 80.0}, lon[3] = {-120.0, 0.0, 179.0}, h[3] = {0.0, 1e5, -100.0};
  // PositionArray indices start at 1: row i holds point i, and columns 1 to 3 hold x, y and z.
  PositionArray r(Extents<2>{3, 3});
  geod2cart_1d(lat, lon, h, r);
  double olat[3], olon[3], oh[3];
  cart2geod_1d(r, olat, olon, oh);
  for (int i = 0; i < 3; ++i) {
    Vector3 v;
    geod2cart_0d(lat[i], lon[i], h[i], v);
    EXPECT_EQ(r(i + 1, 1), v.x);
    EXPECT_EQ(r(i + 1, 2), v.y);
    EXPECT_EQ(r(i + 1, 3), v.z);
    double la, lo, hh;
    cart2geod_0d(v, la, lo, hh);
    EXPECT_EQ(olat[i], la);
    EXPECT_EQ(olon[i], lo);
    EXPECT_EQ(oh[i], hh);
  }
}

// Meridional and prime-vertical radii of curvature.
double radius_m(double lat) {
  const double s = std::sin(lat * d2r);
  // M = a(1 - e2) / (1 - e2 sin^2)^1.5; on the equator it falls to a(1 - e2).
  return a * (1.0 - e2) / std::pow(1.0 - e2 * s * s, 1.5);
}
double radius_n(double lat) {
  const double s = std::sin(lat * d2r);
  return a / std::sqrt(1.0 - e2 * s * s);
}

TEST(Curvature, EquatorAnd45Degrees) {
  Vector3 c;
  double roc;
  curvature(0, 0, 0, c, roc);
  EXPECT_NEAR(roc, a * (1.0 - e2), 1e-7);
  // Along the meridian at the equator the centre sits on the x axis at a - a(1 - e2) = a * e2,
  // about 42697.67 m from the origin.
  EXPECT_NEAR(c.x, 42697.67270717996, 1e-7);
  EXPECT_NEAR(c.y, 0.0, 1e-9);
  EXPECT_NEAR(c.z, 0.0, 1e-9);
  // Due east on the equator the radius is N = a, so the centre is the Earth's centre.
  curvature(0, 0, std::numbers::pi / 2, c, roc);
  EXPECT_NEAR(roc, 6378137.0, 1e-7);
  EXPECT_NEAR(c.x, 0.0, 1e-7);
  EXPECT_NEAR(c.z, 0.0, 1e-7);

  // Prime vertical at 45 N: the centre lies on the z axis, N e^2 sin(lat) below the equator.
  curvature(45, 10, std::numbers::pi / 2, c, roc);
  EXPECT_NEAR(roc, radius_n(45), 1e-6);
  EXPECT_NEAR(c.x, 0.0, 1e-6);
  EXPECT_NEAR(c.y, 0.0, 1e-6);
  EXPECT_NEAR(c.z, -radius_n(45) * e2 * std::sin(45 * d2r), 1e-6);
  double roc_m;
  curvature(45, 10, 0.0, c, roc_m);
  EXPECT_NEAR(roc_m, radius_m(45), 1e-6);
  // At 45 degrees the meridional radius is smaller than the prime-vertical one.
  EXPECT_LT(roc_m, roc);
  // Euler's formula at an oblique azimuth.
  const double az = 0.7;
  curvature(-33, 150, az, c, roc);
  const double expect =
      1.0 / (std::cos(az) * std::cos(az) / radius_m(-33) + std::sin(az) * std::sin(az) / radius_n(-33));
  EXPECT_NEAR(roc, expect, 1e-6);
  Vector3 s;
  geod2cart_0d(-33, 150, 0, s);
  // The centre must lie one radius of curvature from the surface point.
  EXPECT_NEAR(norm(s - c), roc, 1e-6);
}

TEST(Curvature, SignAndHalfTurnOfAzimuthDoNotMatter) {
  // Euler's formula depends only on cos^2 and sin^2 of the azimuth, so az, -az and az + pi must
  // give the same radius and centre.
  for (double az : {0.3, 1.2, 2.5}) {
    Vector3 c1, c2, c3;
    double r1, r2, r3;
    curvature(52, -1, az, c1, r1);
    curvature(52, -1, -az, c2, r2);
    curvature(52, -1, az + std::numbers::pi, c3, r3);
    EXPECT_NEAR(r2, r1, 1e-8);
    EXPECT_NEAR(r3, r1, 1e-8);
    EXPECT_NEAR(norm(c2 - c1), 0.0, 1e-8);
    EXPECT_NEAR(norm(c3 - c1), 0.0, 1e-8);
  }
}

}  // namespace
}  // namespace tarn
