// Refractivity climatology: the height model and harmonic synthesis on a
// hand-made coefficient set, the stand-in coefficient file against the
// atmosphere it was fitted to, and the first-use load with its search list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_pp/msis_bangle/tarn_pp_read_msis.hpp"
#include "tarn_pp/msis_bangle/tarn_pp_refrac_msis.hpp"
#include "tarn_utils/ncdf/ncdf.hpp"
#include "tests/support/child_process.hpp"

namespace tarn {
namespace {

const std::string coeff_file = std::string(TARN_SOURCE_DIR) + "/data/MSIS_coeff.nc";

void fill1(FArray<double, 1>& a, std::initializer_list<double> v) {
  a.allocate({static_cast<std::int32_t>(v.size())});
  int i = 1;
  for (double x : v) a(i++) = x;
}

// Hand-made set with L = 2, K = 2.
void set_hand_made() {
  MsisRefCoeffs& c = refrac_msis::coeff;
  c.Ac0.allocate({3, 2});
  c.Ac1.allocate({2, 2});
  c.Bc1.allocate({2, 2});
  const double ac0[3][2] = {{14.0, 1.0}, {0.5, 0.1}, {-0.3, 0.05}};
  const double ac1[2][2] = {{0.2, -0.04}, {0.1, 0.03}};
  const double bc1[2][2] = {{-0.1, 0.02}, {0.05, -0.01}};
  for (int l = 0; l < 3; ++l)
    for (int k = 0; k < 2; ++k) c.Ac0(l + 1, k + 1) = ac0[l][k];
  for (int l = 0; l < 2; ++l)
    for (int k = 0; k < 2; ++k) {
      c.Ac1(l + 1, k + 1) = ac1[l][k];
      c.Bc1(l + 1, k + 1) = bc1[l][k];
    }
  fill1(c.Aa0, {0.5, 0.1, -0.05});
  fill1(c.Aa1, {0.02, 0.01});
  fill1(c.Ba1, {-0.03, 0.01});
  fill1(c.Ab0, {0.3, 0.0, 0.1});
  fill1(c.Ab1, {0.05, -0.02});
  fill1(c.Ba1, {-0.03, 0.01});
  fill1(c.Bb1, {0.01, 0.02});
  fill1(c.Ad0, {3.0e-4, 1.0e-5, -2.0e-5});
  fill1(c.Ad1, {5.0e-6, 1.0e-6});
  fill1(c.Bd1, {-3.0e-6, 2.0e-6});
  msis_read = true;
}

// The series written out with P_0 = 1, P_1 = c, P_2 = (3c^2 - 1)/2,
// P_1^1 = s, P_2^1 = 3cs.
double series(const FArray<double, 1>& a0, const FArray<double, 1>& a1, const FArray<double, 1>& b1, double lat,
              double lon) {
  const double th = (90.0 - lat) * 0.0174532925, la = lon * 0.0174532925;
  const double c = std::cos(th), s = std::sin(th);
  return a0(1) + a0(2) * c + a0(3) * (3.0 * c * c - 1.0) / 2.0 + (a1(1) * std::cos(la) + b1(1) * std::sin(la)) * s +
         (a1(2) * std::cos(la) + b1(2) * std::sin(la)) * 3.0 * c * s;
}

struct Expected {
  double n, dndh;
};

Expected by_hand(double lat, double lon, double h) {
  const MsisRefCoeffs& c = refrac_msis::coeff;
  FArray<double, 1> z0, z1, z2;
  double ck[2];
  for (int k = 1; k <= 2; ++k) {
    fill1(z0, {c.Ac0(1, k), c.Ac0(2, k), c.Ac0(3, k)});
    fill1(z1, {c.Ac1(1, k), c.Ac1(2, k)});
    fill1(z2, {c.Bc1(1, k), c.Bc1(2, k)});
    ck[k - 1] = series(z0, z1, z2, lat, lon);
  }
  const double a = series(c.Aa0, c.Aa1, c.Ba1, lat, lon);
  const double b = series(c.Ab0, c.Ab1, c.Bb1, lat, lon);
  const double d = series(c.Ad0, c.Ad1, c.Bd1, lat, lon);
  const double z = h / 1000.0;
  const double u = z < 0 ? std::tanh(z) / 100.0 : z / 100.0;
  const double dudz = z < 0 ? (1.0 - std::tanh(z) * std::tanh(z)) / 100.0 : 0.01;
  const double x = 1.0 - 2.0 * std::exp(-u);
  const double g = std::exp(-(u / 100.0) * (u / 100.0));
  const double sch = ck[0] / 2.0 + ck[1] * x;  // T_1(x) = x
  const double hh = g * sch + u * a + b;
  const double dh = (g * (-2.0 * u / 1e4) * sch + g * ck[1] * 2.0 * std::exp(-u) + a) * dudz;
  const double n = 1e6 * d * std::exp(-z / hh);
  return {n, n * (-1.0 / hh + z * dh / (hh * hh)) / 1000.0};
}

TEST(RefracMsis, HandMadeCoefficientsMatchTheWrittenOutSeries) {
  set_hand_made();
  const std::vector<double> alt{-500.0, 0.0, 5000.0, 80000.0, 500000.0};
  struct Point {
    double lat, lon;
  };
  const Point points[] = {{0.0, 0.0}, {37.5, -120.0}, {-64.0, 200.0}, {90.0, 123.0}, {-90.0, 0.0}};
  for (const Point& p : points) {
    std::vector<double> n(alt.size()), g(alt.size());
    FixedText<80> name("ignored.nc");
    tarn_pp_refrac_msis(name, 1, p.lat, p.lon, alt, n, std::span<double>(g));
    for (std::size_t i = 0; i < alt.size(); ++i) {
      const Expected e = by_hand(p.lat, p.lon, alt[i]);
      EXPECT_NEAR(n[i] / e.n, 1.0, 1e-12) << p.lat << " " << p.lon << " " << alt[i];
      EXPECT_NEAR(g[i] / e.dndh, 1.0, 1e-5) << p.lat << " " << p.lon << " " << alt[i];
    }
    // At the ground the refractivity is 1e6 d exactly.
    EXPECT_DOUBLE_EQ(
        n[1], 1e6 * series(refrac_msis::coeff.Ad0, refrac_msis::coeff.Ad1, refrac_msis::coeff.Bd1, p.lat, p.lon));
    EXPECT_EQ(name, "ignored.nc");
  }
  // Outputs shorter than the heights are not written beyond their ends.
  {
    std::vector<double> n(1, 1.0), g(alt.size(), 1.0);
    refrac_msis::evaluate(0.0, 0.0, alt, n, std::span<double>(g));
    EXPECT_EQ(n[0], pp_missing_value);
    std::vector<double> n2(alt.size(), 1.0), g2(2, 1.0);
    refrac_msis::evaluate(0.0, 0.0, alt, n2, std::span<double>(g2));
    EXPECT_EQ(n2[0], pp_missing_value);
    EXPECT_EQ(g2[1], pp_missing_value);
  }
}

struct TargetRow {
  int month;
  double lat, lon, h, n, dndh;
};

std::vector<TargetRow> read_targets() {
  std::ifstream in(std::string(TARN_SOURCE_DIR) + "/tests/tarn_pp/msis_bangle/msis_target_profiles.txt");
  std::vector<TargetRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    TargetRow r{};
    s >> r.month >> r.lat >> r.lon >> r.h >> r.n >> r.dndh;
    rows.push_back(r);
  }
  return rows;
}

TEST(RefracMsis, StandInFileReproducesItsTargetAtmosphere) {
  const std::vector<TargetRow> rows = read_targets();
  ASSERT_GT(rows.size(), 100u);
  int loaded = 0;
  for (const TargetRow& r : rows) {
    if (r.month != loaded) {
      tarn_pp_read_msis_ref(coeff_file, r.month, refrac_msis::coeff);
      msis_read = true;
      loaded = r.month;
    }
    const std::vector<double> alt{r.h};
    std::vector<double> n(1), g(1);
    refrac_msis::evaluate(r.lat, r.lon, alt, n, std::span<double>(g));
    EXPECT_NEAR(n[0] / r.n, 1.0, 0.01) << r.month << " " << r.lat << " " << r.lon << " " << r.h;
    if (r.h <= 6000.0) {
      EXPECT_NEAR(g[0] / r.dndh, 1.0, 0.04) << r.month << " " << r.lat << " " << r.lon << " " << r.h;
    }
  }
}

TEST(RefracMsis, StandInProfilesArePositiveAndDecreasingTo1000km) {
  std::vector<double> alt;
  for (double h = 0.0; h <= 1000000.0; h += 1000.0) alt.push_back(h);
  std::vector<double> n(alt.size());
  for (const int month : {1, 4, 7, 10}) {
    tarn_pp_read_msis_ref(coeff_file, month, refrac_msis::coeff);
    msis_read = true;
    for (double lat = -90.0; lat <= 90.0; lat += 15.0) {
      for (double lon = -180.0; lon < 180.0; lon += 45.0) {
        refrac_msis::evaluate(lat, lon, alt, n, std::nullopt);
        EXPECT_GE(n[0], 260.0) << month << " " << lat << " " << lon;
        EXPECT_LE(n[0], 350.0) << month << " " << lat << " " << lon;
        for (std::size_t i = 1; i < n.size(); ++i) {
          ASSERT_GT(n[i], 0.0) << month << " " << lat << " " << lon << " " << alt[i];
          ASSERT_LT(n[i], n[i - 1]) << month << " " << lat << " " << lon << " " << alt[i];
        }
      }
    }
  }
}

// A fresh climatology state in a child process, in a scratch directory tree
// root/data/MSIS_coeff.nc (a link to the stand-in file) with cwd root/sub.
std::string scratch_tree(bool with_data) {
  char tmpl[] = "/tmp/refrac_msis_XXXXXX";
  const std::string root = ::mkdtemp(tmpl);
  ::mkdir((root + "/sub").c_str(), 0755);
  if (with_data) {
    ::mkdir((root + "/data").c_str(), 0755);
    if (::symlink(coeff_file.c_str(), (root + "/data/MSIS_coeff.nc").c_str()) != 0) std::exit(10);
  }
  if (::chdir((root + "/sub").c_str()) != 0) std::exit(11);
  msis_read = false;
  refrac_msis::coeff = MsisRefCoeffs{};
  return root;
}

using RefracMsisDeathTest = testing::Test;

TEST_F(RefracMsisDeathTest, SearchListAndFirstCallOnlyLoad) {
  const auto child1 = [&] {
    scratch_tree(true);
    const std::vector<double> alt{0.0, 10000.0};
    std::vector<double> n1(2), n2(2);
    FixedText<80> name("not_here.nc");
    tarn_pp_refrac_msis(name, 1, 10.0, 20.0, alt, n1);
    if (name.view() != (std::string("../data/MSIS_coeff.nc") + std::string(59, ' '))) std::exit(1);
    // The month-1 record was read.
    MsisRefCoeffs m1, m7;
    tarn_pp_read_msis_ref(coeff_file, 1, m1);
    tarn_pp_read_msis_ref(coeff_file, 7, m7);
    if (refrac_msis::coeff.Ad0(1) != m1.Ad0(1) || m1.Ad0(1) == m7.Ad0(1)) std::exit(2);
    // A later call reads nothing, keeps its name and uses month 1.
    FixedText<80> other("other.nc");
    tarn_pp_refrac_msis(other, 7, 10.0, 20.0, alt, n2);
    if (other != "other.nc" || n1 != n2) std::exit(3);
    std::exit(0);
  };
  EXPECT_EXIT(child1(), testing::ExitedWithCode(0), "");
  const auto child2 = [&] {
    // An existing name is used as given; a short name buffer takes the
    // search-list entry cut to its length.
    scratch_tree(true);
    const std::vector<double> alt{0.0};
    std::vector<double> n(1);
    FixedText<10> name("gone.nc");
    tarn_pp_refrac_msis(name, 1, 0.0, 0.0, alt, n);
    if (name.view() != "../data/MS") std::exit(1);
    std::exit(0);
  };
  EXPECT_EXIT(child2(), testing::ExitedWithCode(0), "");
  const auto child3 = [&] {
    scratch_tree(false);
    FixedText<80> name(coeff_file);
    const std::vector<double> alt{0.0};
    std::vector<double> n(1);
    tarn_pp_refrac_msis(name, 3, 0.0, 0.0, alt, n);
    std::exit(name == coeff_file && msis_read ? 0 : 1);
  };
  EXPECT_EXIT(child3(), testing::ExitedWithCode(0), "");
}

TEST_F(RefracMsisDeathTest, NoCoefficientFileAnywhereIsFatal) {
  const auto child4 = [&] {
    scratch_tree(false);
    FixedText<80> name("nothere.nc");
    const std::vector<double> alt{0.0};
    std::vector<double> n(1);
    tarn_pp_refrac_msis(name, 1, 0.0, 0.0, alt, n);
  };
  EXPECT_EXIT(child4(), testing::ExitedWithCode(3), "File nothere.nc does not exist");
}

// A coefficient file name, configured or found on the search list, that names
// no regular file ends the run at once with a fatal message naming it. (The
// library waits for ever for a writer on a FIFO, and answers a folder, a
// device or a FIFO with content with its own text alone.)
TEST(RefracMsisCoefficientFile, NameOfNoRegularFileIsRefusedNamingIt) {
  const std::string dir = test_support::scratch_dir() + "coefficient_names/";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "tree/sub");
  std::filesystem::create_directories(dir + "tree/data/MSIS_coeff.nc");  // a folder on the search list
  const std::string folder = dir + "folder.nc", fifo = dir + "fifo.nc", fed_fifo = dir + "fed_fifo.nc",
                    zero = dir + "zero.nc", random = dir + "random.nc";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(fed_fifo.c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  ASSERT_EQ(::symlink("/dev/urandom", random.c_str()), 0);
  // This process keeps fed_fifo open for writing, with the start of a
  // netCDF header waiting in it.
  const int writer = ::open(fed_fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "CDF\x01\0\0\0\0", 8), 8);

  struct Case {
    std::string configured, named, kind;
    std::string cwd;  // of the run, when not the test's
  };
  const Case cases[] = {
      {folder, folder, "a directory", ""},
      {fifo, fifo, "a FIFO", ""},
      {fed_fifo, fed_fifo, "a FIFO", ""},
      {zero, zero, "a character device", ""},
      {random, random, "a character device", ""},
      {"not_here.nc", "../data/MSIS_coeff.nc", "a directory", dir + "tree/sub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    const test_support::ChildResult r = test_support::run_in_child([&] {
      ::alarm(10);  // a blocked open ends the child instead of the test
      if (!c.cwd.empty() && ::chdir(c.cwd.c_str()) != 0) std::exit(11);
      msis_read = false;
      refrac_msis::coeff = MsisRefCoeffs{};
      FixedText<80> name(c.configured);
      const std::vector<double> alt{0.0};
      std::vector<double> n(1);
      tarn_pp_refrac_msis(name, 1, 0.0, 0.0, alt, n);
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, " \nFATAL ERROR:  File " + c.named + " is " + c.kind + ", not a netCDF data file.\n\n \n");
  }
  ::close(writer);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarn
