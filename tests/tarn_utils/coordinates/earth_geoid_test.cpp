#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "tarn_utils/coordinates/earth_geoid.hpp"
#include "tarn_utils/messages/messages.hpp"
#include "tests/support/child_process.hpp"
#include "tests/tarn_utils/coordinates/earth_fixture.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;
constexpr double miss = -9999999.0;
constexpr double d2r = 0.017453292519943295;

using test_support::zero_geopotential;

class Geoid : public test_support::FreshEarthRun {
 protected:
  static void write(const std::string& name, const std::string& text) {
    if (fs::path(name).has_parent_path()) fs::create_directories(fs::path(name).parent_path());
    std::ofstream(name, std::ios::binary) << text;
  }
  // Height above sea level of (lat, lon, 0) in WGS84, and what was printed.
  static double hmsl(double lat, double lon, std::optional<std::string_view> coef, std::optional<std::string_view> corr,
                     std::string* out = nullptr, const char* datum = "WGS84") {
    double h = 0.0;
    testing::internal::CaptureStdout();
    datum_hmsl(datum, EarthPosition{lat, lon, 0.0}, h, coef, corr);
    const std::string text = testing::internal::GetCapturedStdout();
    if (out != nullptr) *out = text;
    return h;
  }
  static std::string warning(const std::string& text) { return " \nWARNING:  " + text + "\n"; }
};

// Geocentric colatitude of a surface point at geodetic latitude lat.
double colatitude(double lat) {
  const double f = 1.0 / 298.25722, e2 = f * (2.0 - f);
  return std::numbers::pi / 2 - std::atan((1.0 - e2) * std::tan(lat * d2r));
}

struct CorrCase {
  const char* what;
  const char* corr;
  double lat, lon;
  double undulation;
};

TEST_F(Geoid, CorrectionTermsAndReadingRules) {
  const double s3 = std::sqrt(3.0), s15 = std::sqrt(15.0);
  const double th = colatitude(30.0);
  const double p31 = std::sqrt(7.0 / 6.0) * 1.5 * (5.0 * std::cos(th) * std::cos(th) - 1.0) * std::sin(th);
  const CorrCase cases[] = {
      {"constant term", "0 0 100 0\n", 10.0, 20.0, 1.0 - 0.53},
      {"D exponents", "0 0 1.0D2 0.0d0\n", 10.0, 20.0, 1.0 - 0.53},
      {"E exponent", "0 0 1.0E+02 0\n", -50.0, 20.0, 1.0 - 0.53},
      {"commas", "0,0,100.,0\n", 10.0, 20.0, 1.0 - 0.53},
      {"record over two lines", "0 0\n  100 0\n", 10.0, 20.0, 1.0 - 0.53},
      {"later record replaces", "0 0 50 0\n0 0 100 0\n", 10.0, 20.0, 1.0 - 0.53},
      {"values after the fourth ignored", "0 0 100 0 7 7\n", 10.0, 20.0, 1.0 - 0.53},
      {"no final line end", "0 0 100 0", 10.0, 20.0, 1.0 - 0.53},
      {"degree 1 sine term", "1 1 0 100\n", 0.0, 90.0, s3 - 0.53},
      {"degree 2 sectoral", "2 2 100 0\n", 0.0, 0.0, s15 / 2.0 - 0.53},
      {"degree 3 order 1", "3 1 100 0\n", 30.0, 0.0, p31 - 0.53},
      {"degree 3 order 1, sine", "3 1 0 100\n", 30.0, 90.0, p31 - 0.53},
  };
  for (const auto& c : cases) {
    earthmod::reset_for_testing();
    messages::reset_for_testing();
    write("g.dat", zero_geopotential);
    write("c.dat", c.corr);
    std::string out;
    const double h = hmsl(c.lat, c.lon, "g.dat", "c.dat", &out);
    EXPECT_NEAR(h, -c.undulation, 1e-12) << c.what;
    EXPECT_EQ(out, "") << c.what;
    EXPECT_EQ(msg_exit_status, 0) << c.what;
  }
}

TEST_F(Geoid, GeopotentialTermOfTheNormalField) {
  // Only the J2 term of the normal field is left: at the equator r = ae, the
  // factor (ae/r)^2 is 1 and P20 = -sqrt(5)/2.
  write("g.dat",
        "4 0 7.9030373351e-07 0\n6 0 -1.6872496115138827e-09 0\n8 0 3.460524683954118e-12 0\n"
        "10 0 -2.650022257475667e-15 0\n");
  write("c.dat", "0 0 0 0\n");
  const double sh = -std::sqrt(5.0) / 2.0 * 0.00048416677498352203;
  const double u = 3.986004418e14 * sh / (9.7803253359 * 6378137.0) - 0.53;
  EXPECT_NEAR(hmsl(0.0, 0.0, "g.dat", "c.dat"), -u, 1e-7);
  // At the pole the colatitude is 0, P20 = sqrt(5), r is the polar radius
  // from the whole-metre prime-vertical radius.
  const double f = 1.0 / 298.25722, e2 = f * (2.0 - f);
  const double n = std::trunc(6378137.0 / std::sqrt(1.0 - e2));
  const double r = (1.0 - e2) * n;
  const double gamma = 9.7803253359 * (1.0 + 0.00193185265246) / std::sqrt(1.0 - e2);
  const double shp = (6378137.0 / r) * (6378137.0 / r) * std::sqrt(5.0) * 0.00048416677498352203;
  EXPECT_NEAR(hmsl(90.0, 0.0, "g.dat", "c.dat"), -(3.986004418e14 * shp / (gamma * r) - 0.53), 1e-7);
}

TEST_F(Geoid, PublishedCheckValues) {
  const std::string dir = TARN_GEOID_DIR;
  const std::string coef = dir + "/egm96.dat", corr = dir + "/corrcoef.dat";
  ASSERT_TRUE(fs::exists(coef) && fs::exists(corr)) << "EGM96 files not found in " << dir;
  // Check points published with the EGM96 coefficient files: the undulation
  // (m) at a geodetic latitude and east longitude (degrees), to the
  // millimetre given. The height above sea level of a point on the ellipsoid
  // is minus the undulation.
  struct CheckPoint {
    double lat, lon, undulation, tolerance;
  };
  const CheckPoint points[] = {
      {38.6281550, 269.7791550, -31.629, 1e-3},
      {-0.4667440, 0.0023000, 17.330, 1e-3},
  };
  for (const auto& p : points) {
    std::string out;
    EXPECT_NEAR(-hmsl(p.lat, p.lon, coef, corr, &out), p.undulation, p.tolerance) << p.lat << " " << p.lon;
    EXPECT_EQ(out, "") << p.lat << " " << p.lon;
  }
  // Longitudes east and west name the same point.
  EXPECT_NEAR(hmsl(38.6281550, -90.2208450, std::nullopt, std::nullopt), hmsl(38.6281550, 269.7791550, coef, corr),
              1e-9);
  // A position in a datum the table does not know has no height.
  EXPECT_EQ(hmsl(10.0, 10.0, coef, corr, nullptr, "XYZ"), miss);
  EXPECT_EQ(msg_exit_status, 0);
}

TEST_F(Geoid, BothFilesMissingWarnOnceAndStayMissing) {
  std::string out;
  EXPECT_EQ(hmsl(10.0, 20.0, std::nullopt, std::nullopt, &out), miss);
  EXPECT_EQ(out, warning("Cannot open GEOPOT_COEF =  ... will return missing HMSL") +
                     warning("Cannot open GEOPOT_CORR =  ... will return missing HMSL"));
  EXPECT_EQ(msg_exit_status, 1);
  // Files appearing later are not read in the same run.
  write("data/egm96.dat", zero_geopotential);
  write("data/corrcoef.dat", "0 0 100 0\n");
  EXPECT_EQ(hmsl(10.0, 20.0, "data/egm96.dat", "data/corrcoef.dat", &out), miss);
  EXPECT_EQ(out, "");
}

TEST_F(Geoid, NamesEnvironmentAndSearchList) {
  // A given name that does not exist gives way to the search list.
  write("data/egm96.dat", zero_geopotential);
  write("data/corrcoef.dat", "0 0 100 0\n");
  std::string out;
  EXPECT_NEAR(hmsl(1.0, 2.0, "nothere.dat", "nothere2.dat", &out), -(1.0 - 0.53), 1e-12);
  EXPECT_EQ(out, "");

  // The environment names the files when the caller does not.
  earthmod::reset_for_testing();
  write("env/g.dat", zero_geopotential);
  write("env/c.dat", "0 0 300 0\n");
  setenv("GEOPOT_COEF", "env/g.dat", 1);
  setenv("GEOPOT_CORR", "env/c.dat", 1);
  EXPECT_NEAR(hmsl(1.0, 2.0, std::nullopt, std::nullopt), -(3.0 - 0.53), 1e-12);

  // Nothing found: the warning names the name finally tried.
  earthmod::reset_for_testing();
  messages::reset_for_testing();
  fs::remove("data/egm96.dat");
  EXPECT_EQ(hmsl(1.0, 2.0, "nothere.dat  ", "data/corrcoef.dat", &out), miss);
  EXPECT_EQ(out, warning("Cannot open GEOPOT_COEF = nothere.dat ... will return missing HMSL"));
  EXPECT_EQ(msg_exit_status, 1);
}

struct BadCase {
  const char* what;
  const char* coef;
  const char* corr;
  const char* warning;
};

TEST_F(Geoid, UnreadableRecordsAndEmptyFilesWarn) {
  const BadCase cases[] = {
      {"not a number", "2 0 1 0\n3 1 2 0\n4 0 x 0\n5 0 1 0\n", "0 0 1 0\n",
       "Bad record at line 3 of GEOPOT_COEF = g.dat ... will return missing HMSL"},
      {"real degree", "2.0 0 1 0\n", "0 0 1 0\n",
       "Bad record at line 1 of GEOPOT_COEF = g.dat ... will return missing HMSL"},
      {"degree above 360", "2 0 1 0\n361 0 1 0\n", "0 0 1 0\n",
       "Bad record at line 2 of GEOPOT_COEF = g.dat ... will return missing HMSL"},
      {"order above degree", "2 0 1 0\n", "0 0 1 0\n\n2 3 1 0\n",
       "Bad record at line 3 of GEOPOT_CORR = c.dat ... will return missing HMSL"},
      {"negative degree", "-1 0 1 0\n", "0 0 1 0\n",
       "Bad record at line 1 of GEOPOT_COEF = g.dat ... will return missing HMSL"},
      {"negative order", "2 0 1 0\n", "2 -1 1 0\n",
       "Bad record at line 1 of GEOPOT_CORR = c.dat ... will return missing HMSL"},
      {"record cut short", "2 0 1 0\n3 0\n", "0 0 1 0\n",
       "Bad record at line 2 of GEOPOT_COEF = g.dat ... will return missing HMSL"},
      {"empty value", "2 0 1 0\n3,,0 1 0\n", "0 0 1 0\n",
       "Bad record at line 2 of GEOPOT_COEF = g.dat ... will return missing HMSL"},
      {"empty file", "2 0 1 0\n", "", "No records in GEOPOT_CORR = c.dat ... will return missing HMSL"},
      {"blank lines only", " \n\n", "0 0 1 0\n", "No records in GEOPOT_COEF = g.dat ... will return missing HMSL"},
  };
  for (const auto& c : cases) {
    earthmod::reset_for_testing();
    messages::reset_for_testing();
    write("g.dat", c.coef);
    write("c.dat", c.corr);
    std::string out;
    EXPECT_EQ(hmsl(10.0, 20.0, "g.dat", "c.dat", &out), miss) << c.what;
    EXPECT_EQ(out, warning(c.warning)) << c.what;
    EXPECT_EQ(msg_exit_status, 1) << c.what;
    EXPECT_EQ(hmsl(-10.0, 20.0, "g.dat", "c.dat", &out), miss) << c.what;
    EXPECT_EQ(out, "") << c.what;
  }
}

// A name that exists but is no regular file is neither opened (a FIFO would
// block) nor sized: it cannot be read, the run goes on with missing heights.
// The folder lies in the build tree, on a disk file system, where the end of
// a folder seeks to a huge offset that must never size a buffer.
TEST_F(Geoid, NamesThatAreNoRegularFileCannotBeRead) {
  const std::string folder = std::string(TARN_BINARY_DIR) + "/geoid_folder_" + std::to_string(::getpid());
  fs::create_directories(folder);
  ASSERT_EQ(::mkfifo("g.fifo", 0600), 0);
  write("g.dat", zero_geopotential);
  write("c.dat", "0 0 100 0\n");
  const std::string tail = " ... will return missing HMSL";
  struct Case {
    std::string coef, corr, warning;
  };
  std::vector<Case> cases = {
      {folder, "c.dat", "Cannot read GEOPOT_COEF = " + folder + tail},
      {"g.dat", folder, "Cannot read GEOPOT_CORR = " + folder + tail},
      {"g.fifo", "c.dat", "Cannot read GEOPOT_COEF = g.fifo" + tail},
      {"g.dat", "g.fifo", "Cannot read GEOPOT_CORR = g.fifo" + tail},
  };
  if (fs::is_character_file("/dev/zero")) {
    cases.push_back({"/dev/zero", "c.dat", "Cannot read GEOPOT_COEF = /dev/zero" + tail});
  }
  for (const auto& c : cases) {
    const auto r = test_support::run_in_child(
        [&] {
          test_support::bound_child();
          earthmod::reset_for_testing();
          double h = 0.0;
          datum_hmsl("WGS84", EarthPosition{10.0, 20.0, 0.0}, h, c.coef, c.corr);
          if (h != miss) std::printf("height %g\n", h);
        },
        nullptr, true);
    EXPECT_EQ(r.status, 1) << c.warning;
    EXPECT_EQ(r.out, warning(c.warning));
    EXPECT_EQ(r.err, "");
  }
  fs::remove_all(folder);
}

// Fully normalised associated Legendre functions.
class Legendre : public ::testing::Test {
 protected:
  void SetUp() override { earthmod::reset_for_testing(); }
  void TearDown() override { earthmod::reset_for_testing(); }
};

TEST_F(Legendre, LowDegreesAgainstClosedForms) {
  std::vector<double> rleg(6);
  for (double th : {0.0, 0.3, 1.2, 2.0, std::numbers::pi / 2}) {
    const double c = std::cos(th), s = std::sin(th);
    const struct {
      int n, m;
      double value;
    } cases[] = {
        {0, 0, 1.0},
        {1, 0, std::sqrt(3.0) * c},
        {2, 0, std::sqrt(5.0) * (3 * c * c - 1) / 2},
        {5, 0, std::sqrt(11.0) * (63 * std::pow(c, 5) - 70 * std::pow(c, 3) + 15 * c) / 8},
        {1, 1, std::sqrt(3.0) * s},
        {2, 1, std::sqrt(15.0) * s * c},
        {4, 1, std::sqrt(2.0 * 9 * 6 / 120.0) * 2.5 * (7 * c * c * c - 3 * c) * s},
        {2, 2, std::sqrt(15.0) / 2 * s * s},
        {3, 3, std::sqrt(35.0 / 8.0) * s * s * s},
        {5, 3, std::sqrt(2.0 * 11 * 2 / 40320.0) * 52.5 * (9 * c * c - 1) * s * s * s},
    };
    for (const auto& k : cases) {
      geopot_legfn(k.m, th, 5, rleg);
      EXPECT_NEAR(rleg[static_cast<std::size_t>(k.n)], k.value, 1e-13) << k.n << " " << k.m << " " << th;
    }
  }
}

TEST_F(Legendre, PoleValuesAndUntouchedEntries) {
  std::vector<double> rleg(361);
  for (int m = 0; m <= 360; m += 40) {
    geopot_legfn(m, 0.0, 360, rleg);
    for (int n = m; n <= 360; ++n) {
      const double expect = m == 0 ? std::sqrt(2.0 * n + 1.0) : 0.0;
      ASSERT_NEAR(rleg[static_cast<std::size_t>(n)], expect, 1e-10 * expect + 1e-300) << n << " " << m;
    }
  }
  // Order 360 writes only degree 360: the sectoral value
  // sqrt(2(2n+1) (2n)!) / (2^n n!) at the equator.
  std::fill(rleg.begin(), rleg.end(), 7.0);
  geopot_legfn(360, std::numbers::pi / 2, 360, rleg);
  for (int n = 0; n < 360; ++n) ASSERT_EQ(rleg[static_cast<std::size_t>(n)], 7.0) << n;
  const double n = 360.0;
  const double logp =
      0.5 * std::log(2.0 * (2 * n + 1)) + 0.5 * std::lgamma(2 * n + 1) - n * std::log(2.0) - std::lgamma(n + 1);
  EXPECT_NEAR(rleg[360], std::exp(logp), 1e-11 * std::exp(logp));
}

// Integral of P^2 sin(theta) over 0..pi: 2 for order 0, 4 otherwise.
double norm_integral(int n, int m, int nmax) {
  std::vector<double> rleg(static_cast<std::size_t>(nmax + 1));
  const int steps = 20000;
  const double h = std::numbers::pi / steps;
  double sum = 0.0;
  for (int i = 0; i <= steps; ++i) {
    const double th = i * h;
    geopot_legfn(m, th, nmax, rleg);
    const double v = rleg[static_cast<std::size_t>(n)];
    const double w = (i == 0 || i == steps) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
    sum += w * v * v * std::sin(th);
  }
  return sum * h / 3.0;
}

TEST_F(Legendre, HighDegreesAreNormalised) {
  EXPECT_NEAR(norm_integral(200, 37, 200), 4.0, 1e-6);
  EXPECT_NEAR(norm_integral(360, 0, 360), 2.0, 1e-6);
  EXPECT_NEAR(norm_integral(300, 299, 300), 4.0, 1e-6);
}

// The lowest degrees and orders are written whatever nmax is (degrees 0 to 2
// of orders 0 and 1); a first call with a tiny nmax must still have the
// square roots they need.
TEST_F(Legendre, TinyHighestDegreeOnTheFirstCall) {
  const double th = 0.5, c = std::cos(th), s = std::sin(th);
  std::vector<double> rleg(3, 9.0);
  geopot_legfn(1, th, 1, rleg);
  EXPECT_EQ(rleg[0], 0.0);
  EXPECT_NEAR(rleg[1], std::sqrt(3.0) * s, 1e-15);
  EXPECT_NEAR(rleg[2], std::sqrt(15.0) * s * c, 1e-15);
  earthmod::reset_for_testing();
  std::fill(rleg.begin(), rleg.end(), 9.0);
  geopot_legfn(0, th, 0, rleg);
  EXPECT_EQ(rleg[0], 1.0);
  EXPECT_NEAR(rleg[1], std::sqrt(3.0) * c, 1e-15);
  EXPECT_EQ(rleg[2], 0.0);
}

// A call outside the recursions' reach computes nothing and writes nothing
// outside rleg: every entry of rleg becomes missing, an error is reported,
// and later calls still work.
TEST_F(Legendre, CallsOutsideTheTablesAreRefused) {
  const std::string tail = "; no Legendre values computed, all ";
  struct Case {
    int m, nmax;
    std::size_t size;
    std::string text;
  } cases[] = {
      {-1, 5, 6, "order -1 outside 0..5" + tail + "6 entries set to missing"},
      {6, 5, 6, "order 6 outside 0..5" + tail + "6 entries set to missing"},
      {40, 5, 6, "order 40 outside 0..5" + tail + "6 entries set to missing"},
      {0, -1, 3, "order 0 outside 0..-1" + tail + "3 entries set to missing"},
      {3, 5, 5, "5 entries for degrees 0..5 (6 needed)" + tail + "5 entries set to missing"},
      {0, 1, 2, "2 entries for degrees 0..1 (3 needed)" + tail + "2 entries set to missing"},
  };
  for (const auto& c : cases) {
    const auto r = test_support::run_in_child(
        [&] {
          // rleg in the middle of a larger buffer: the guards show writes beyond it.
          std::vector<double> store(c.size + 16, 7.0);
          geopot_legfn(c.m, 0.5, c.nmax, std::span<double>(store.data() + 8, c.size));
          for (std::size_t k = 0; k < store.size(); ++k) {
            const bool inside = k >= 8 && k < 8 + c.size;
            if (store[k] != (inside ? miss : 7.0)) std::printf("entry %zu is %g\n", k, store[k]);
          }
          // The tables are intact: order 2 at degree 2 is sqrt(15)/2 sin^2.
          std::vector<double> rleg(6);
          geopot_legfn(2, 0.5, 5, rleg);
          const double p22 = std::sqrt(15.0) / 2 * std::sin(0.5) * std::sin(0.5);
          if (std::abs(rleg[2] - p22) > 1e-15) std::printf("P22 %.17g\n", rleg[2]);
        },
        nullptr, true);
    EXPECT_EQ(r.status, 2) << c.text;
    EXPECT_EQ(r.out, "") << c.text;
    EXPECT_EQ(r.err, " \nERROR:  geopot_legfn: " + c.text + "\n");
  }
}

TEST_F(Legendre, LaterCallsMayAskForHigherDegrees) {
  std::vector<double> small(21), big(361), ref(361);
  geopot_legfn(0, 0.7, 20, small);
  geopot_legfn(5, 0.7, 360, big);
  earthmod::reset_for_testing();
  geopot_legfn(5, 0.7, 360, ref);
  for (int n = 5; n <= 360; ++n) ASSERT_EQ(big[static_cast<std::size_t>(n)], ref[static_cast<std::size_t>(n)]) << n;
}

}  // namespace
}  // namespace tarn
