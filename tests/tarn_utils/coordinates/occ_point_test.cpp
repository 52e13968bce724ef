/*
 * Checks occ_point, which takes one LEO position and one GNSS position per sample and returns one
 * occultation point: its latitude, longitude, radius and centre of curvature, azimuth and geoid
 * undulation. Each ray is a straight line built by ray_through. fill copies the rays into 1-based
 * n-by-3 arrays, and run makes the call, passing the geoid file names that the fixture writes. The
 * tests cover the azimuth convention, the choice of sample, ties, degenerate samples, the fatal
 * exit when no sample is valid, and how the geoid file names are resolved. Within one test, every
 * run after the first is preceded by earthmod::reset_for_testing.
 */
#include "tarn_utils/coordinates/occ_point.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tarn_utils/coordinates/earth_geoid.hpp"
#include "tarn_utils/coordinates/geodesy.hpp"
#include "tarn_utils/messages/messages.hpp"
#include "tests/tarn_utils/coordinates/earth_fixture.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;
// This is pi/180 written out as a decimal.
constexpr double d2r = 0.017453292519943295;

using test_support::zero_geopotential;

struct Ray {
  Vector3 leo, gns;
};

// A straight ray through point t along direction d (towards the LEO): the LEO
// 3000 km ahead, the GNSS satellite 25000 km behind.
Ray ray_through(const Vector3& t, const Vector3& d) { return {t + 3000e3 * d, t - 25000e3 * d}; }

// Both arrays are reallocated to n rows; row i takes rays[i-1] and column k takes vector component
// k-1.
void fill(const std::vector<Ray>& rays, PositionArray& leo, PositionArray& gns) {
  const auto n = static_cast<std::int32_t>(rays.size());
  leo.allocate(Extents<2>{n, 3});
  gns.allocate(Extents<2>{n, 3});
  for (std::int32_t i = 1; i <= n; ++i) {
    const Ray& r = rays[static_cast<std::size_t>(i - 1)];
    for (int k = 1; k <= 3; ++k) {
      leo(i, k) = r.leo[static_cast<std::size_t>(k - 1)];
      gns(i, k) = r.gns[static_cast<std::size_t>(k - 1)];
    }
  }
}

struct Result {
  double lat = 0, lon = 0, roc = 0, azimuth = 0, undulation = 0;
  Vector3 r_coc;
};

// By default run passes the two files that SetUp writes; std::nullopt leaves that name out.
Result run(const std::vector<Ray>& rays, std::optional<std::string_view> coef = "g.dat",
           std::optional<std::string_view> corr = "c.dat") {
  PositionArray leo, gns;
  fill(rays, leo, gns);
  Result r;
  occ_point(leo, gns, r.lat, r.lon, r.r_coc, r.roc, r.azimuth, r.undulation, coef, corr);
  return r;
}

// Angle difference in degrees, modulo 360.
double angle_diff(double a, double b) { return std::remainder(a - b, 360.0); }

// Each test runs in an empty folder with its own small geoid files: an
// expansion whose undulation is 1 - 0.53 m everywhere.
class OccPoint : public test_support::FreshEarthRun {
 protected:
  void SetUp() override {
    FreshEarthRun::SetUp();
    std::ofstream("g.dat") << zero_geopotential;
    // A third field of 300 in place of 100, as written in the last test, gives an undulation of 3
    // - 0.53 instead of 1 - 0.53.
    std::ofstream("c.dat") << "0 0 100 0\n";
  }
};

// Local east and north at geodetic (lat, lon).
Vector3 east(double lon) { return {-std::sin(lon * d2r), std::cos(lon * d2r), 0.0}; }
Vector3 north(double lat, double lon) {
  // This is the unit vector tangent to the meridian, pointing north; east(lon) is the matching
  // eastward unit vector.
  return {-std::sin(lat * d2r) * std::cos(lon * d2r), -std::sin(lat * d2r) * std::sin(lon * d2r), std::cos(lat * d2r)};
}

TEST_F(OccPoint, AzimuthOfHorizontalRays) {
  Vector3 p;
  geod2cart_0d(30.0, 40.0, 0.0, p);
  const struct {
    Vector3 dir;
    double azimuth;
  } cases[] = {{north(30, 40), 0.0}, {east(40), 90.0}, {-north(30, 40), 180.0}, {-east(40), 270.0}};
  for (const auto& c : cases) {
    earthmod::reset_for_testing();
    const Result r = run({ray_through(p, c.dir)});
    // angle_diff folds the difference into [-180, 180], so a result of 360 against an expected 0
    // would still match; the two checks below then require a value in [0, 360).
    EXPECT_NEAR(angle_diff(r.azimuth, c.azimuth), 0.0, 1e-6) << c.azimuth;
    EXPECT_GE(r.azimuth, 0.0);
    EXPECT_LT(r.azimuth, 360.0);
    EXPECT_NEAR(r.lon, 40.0, 1e-9);
    EXPECT_NEAR(r.undulation, 1.0 - 0.53, 1e-12);
    // Curvature along that azimuth at the occultation point.
    Vector3 c2;
    double roc2;
    // curvature takes its azimuth in radians, while occ_point reports degrees.
    curvature(r.lat, r.lon, r.azimuth * d2r, c2, roc2);
    EXPECT_NEAR(r.roc, roc2, 1e-6);
    EXPECT_NEAR(norm(r.r_coc - c2), 0.0, 1e-6);
  }
}

TEST_F(OccPoint, LatitudeIsThatOfThePointNearestTheCentre) {
  // A north-south line through the surface point at 30 N: its point nearest
  // the Earth's centre lies off that surface point, a fraction of a degree away.
  Vector3 p;
  geod2cart_0d(30.0, 40.0, 0.0, p);
  const Vector3 d = north(30, 40);
  const Result r = run({ray_through(p, d)});
  // Because d is a unit vector, t = p - (p.d) d is the point on the line nearest the Earth's
  // centre.
  const Vector3 t = p - dot(p, d) * d;
  const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2 - f);
  // This is the same fixed-point inverse as exact_geodetic, applied to t.
  double phi = std::atan2(t.z, std::hypot(t.x, t.y));
  for (int i = 0; i < 50; ++i) {
    const double n = a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
    const double h = std::hypot(t.x, t.y) / std::cos(phi) - n;
    phi = std::atan2(t.z, std::hypot(t.x, t.y) * (1 - e2 * n / (n + h)));
  }
  EXPECT_NEAR(r.lat, phi / d2r, 1e-3);
  // The reported latitude must differ from 30 by more than 0.01 degrees, so it is not taken from
  // the surface point the ray was built through.
  EXPECT_GT(std::abs(r.lat - 30.0), 0.01);
  EXPECT_LT(std::abs(r.lat - 30.0), 1.0);
}

TEST_F(OccPoint, SelectsTheTangentPointNearestTheEllipsoid) {
  // The six tangent heights mix signs; -300 m is the one nearest zero in absolute value, ahead of
  // 500 m.
  const double heights[] = {60e3, 20e3, 500.0, -300.0, -20e3, -60e3};
  std::vector<Ray> rays;
  for (double h : heights) {
    Vector3 t;
    geod2cart_0d(30.0, 40.0, h, t);
    // Rays with negative heights run east and the rest run west, so the azimuth alone shows which
    // sample was chosen.
    rays.push_back(ray_through(t, h < 0 ? east(40) : -east(40)));
  }
  const Result r = run(rays);
  EXPECT_NEAR(r.azimuth, 90.0, 1e-6);  // the -300 m ray runs east
  EXPECT_NEAR(r.lat, 30.0, 1e-3);
  EXPECT_NEAR(r.lon, 40.0, 1e-9);
  // A single sample is the occultation point.
  earthmod::reset_for_testing();
  const Result one = run({rays[1]});
  EXPECT_NEAR(one.azimuth, 270.0, 1e-6);
}

TEST_F(OccPoint, EqualHeightsSelectTheFirstSample) {
  // Mirror images in the equatorial x-y plane have exactly equal heights.
  const Ray e{{6378637.0, 3000e3, 0.0}, {6378637.0, -25000e3, 0.0}};
  const Ray w{{6378637.0, -3000e3, 0.0}, {6378637.0, 25000e3, 0.0}};
  // When heights tie, the first sample wins: east first gives 90, west first gives 270.
  EXPECT_NEAR(run({e, w}).azimuth, 90.0, 1e-9);
  earthmod::reset_for_testing();
  EXPECT_NEAR(run({w, e}).azimuth, 270.0, 1e-9);
}

TEST_F(OccPoint, DegenerateSamplesTakeNoPart) {
  Vector3 p;
  geod2cart_0d(-20.0, 100.0, 1000.0, p);
  const Ray good = ray_through(p, east(100));
  const Ray zero{{0, 0, 0}, {0, 0, 0}};
  // The zero ray has both ends at the origin, and the collinear ray passes through the Earth's
  // centre.
  const Ray collinear{{7000e3, 0, 0}, {-26000e3, 0, 0}};
  const Result ref = run({good});
  earthmod::reset_for_testing();
  const Result r = run({zero, collinear, good, zero});
  // Exact equality shows that the degenerate samples do not change the result at all.
  EXPECT_EQ(r.lat, ref.lat);
  EXPECT_EQ(r.lon, ref.lon);
  EXPECT_EQ(r.azimuth, ref.azimuth);
  EXPECT_EQ(r.roc, ref.roc);
  EXPECT_NEAR(ref.lat, -20.0, 1e-3);
}

TEST_F(OccPoint, NoValidSampleIsFatal) {
  const Ray zero{{0, 0, 0}, {0, 0, 0}};
  const Ray collinear{{7000e3, 0, 0}, {-26000e3, 0, 0}};
  const std::string line = "\nFATAL ERROR:  Occultation geometry has no valid sample\n \n$";
  // The message must appear on stderr and the process must exit with code 3, both when every
  // sample is degenerate and when there are no samples.
  EXPECT_EXIT(run({zero, collinear}), testing::ExitedWithCode(3), line);
  EXPECT_EXIT(run({}), testing::ExitedWithCode(3), line);
}

TEST_F(OccPoint, GeoidFilesOnlyChangeTheUndulation) {
  Vector3 p;
  geod2cart_0d(65.0, -150.0, 2000.0, p);
  const std::vector<Ray> rays{ray_through(p, north(65, -150))};
  // The warnings for unreadable geoid files go to stdout.
  testing::internal::CaptureStdout();
  const Result missing = run(rays, "none.dat", "none2.dat");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            " \nWARNING:  Cannot open GEOPOT_COEF = none.dat ... will return missing HMSL\n"
            " \nWARNING:  Cannot open GEOPOT_CORR = none2.dat ... will return missing HMSL\n");
  // After the warnings msg_exit_status is 1, and the undulation is earth_missing_value.
  EXPECT_EQ(msg_exit_status, 1);
  EXPECT_EQ(missing.undulation, earth_missing_value);
  earthmod::reset_for_testing();
  const Result found = run(rays);
  EXPECT_NEAR(found.undulation, 1.0 - 0.53, 1e-12);
  // With or without the geoid files, the geometry outputs must be bit-identical.
  EXPECT_EQ(found.lat, missing.lat);
  EXPECT_EQ(found.lon, missing.lon);
  EXPECT_EQ(found.azimuth, missing.azimuth);
  EXPECT_EQ(found.roc, missing.roc);
  EXPECT_EQ(found.r_coc, missing.r_coc);
}

TEST_F(OccPoint, OneGeoidNameAloneIsNotUsed) {
  // With only one name given both files come from the search list.
  fs::create_directory("data");
  std::ofstream("data/egm96.dat") << zero_geopotential;
  std::ofstream("data/corrcoef.dat") << "0 0 300 0\n";
  Vector3 p;
  geod2cart_0d(0.0, 0.0, 0.0, p);
  const std::vector<Ray> rays{ray_through(p, east(0))};
  EXPECT_NEAR(run(rays, "g.dat", std::nullopt).undulation, 3.0 - 0.53, 1e-12);
  earthmod::reset_for_testing();
  EXPECT_NEAR(run(rays, std::nullopt, "c.dat").undulation, 3.0 - 0.53, 1e-12);
  earthmod::reset_for_testing();
  // The given files are used only when both names are passed.
  EXPECT_NEAR(run(rays, "g.dat", "c.dat").undulation, 1.0 - 0.53, 1e-12);
}

}  // namespace
}  // namespace tarn
