// Dry temperature and pressure recovered from refractivity profiles built from
// known atmospheres.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_pp/msis_bangle/tarn_pp_tdry.hpp"
#include "tarn_utils/messages/messages.hpp"

namespace tarn {
namespace {

constexpr double rd = 287.05;

// Normal gravity at geocentric latitude psi (rad), height h (m): Somigliana-type
// surface value and an inverse-square fall-off above the latitude's radius.
double gravity(double psi, double h) {
  const double s = std::sin(psi), s2 = std::sin(2.0 * psi);
  const double gs = 9.780584609787436 * (1.0 + 0.005302777828431989 * s * s - 0.25 * 2.32973223066248e-5 * s2 * s2);
  const double r = 6378137.0 * (gs / 9.780584609787436) / (1.0068028106647475 - 0.0014334319942424407 * s * s);
  return gs * std::pow(r / (r + h), 2);
}

// Geocentric latitude from geodetic latitude on WGS84: tan psi = (1 - e^2) tan phi.
double geocentric(double lat_deg) {
  return std::atan((1.0 - 0.0066943799901413165) * std::tan(lat_deg * std::numbers::pi / 180.0));
}

struct Atmosphere {
  std::vector<double> alt, refrac, shum, temp, pres;
};

// Dry atmosphere of temperature t(z) from 101325 Pa at 0 m, integrated with
// Simpson's rule on 1 m steps; N = 0.776 P / T at heights 0, dz, .., top.
Atmosphere build(const std::function<double(double)>& t, double lat, double top, double dz) {
  Atmosphere a;
  const double psi = geocentric(lat);
  auto f = [&](double z) { return gravity(psi, z) / (rd * t(z)); };
  double lnp = std::log(101325.0);
  double z = 0.0;
  const double h = 1.0;
  for (double level = 0.0; level <= top + 0.5; level += dz) {
    while (z < level - 0.5) {
      lnp -= h / 6.0 * (f(z) + 4.0 * f(z + h / 2.0) + f(z + h));
      z += h;
    }
    a.alt.push_back(level);
    a.temp.push_back(t(level));
    a.pres.push_back(std::exp(lnp));
    a.refrac.push_back(0.776 * a.pres.back() / a.temp.back());
    a.shum.push_back(0.0);
  }
  return a;
}

// 1976-style temperature: piecewise linear to 86 km, isothermal above.
double standard_t(double z) {
  const double zk[] = {0.0, 11000.0, 20000.0, 32000.0, 47000.0, 51000.0, 71000.0, 86000.0};
  const double tk[] = {288.15, 216.65, 216.65, 228.65, 270.65, 270.65, 214.65, 186.87};
  for (int k = 0; k < 7; ++k)
    if (z < zk[k + 1]) return tk[k] + (tk[k + 1] - tk[k]) * (z - zk[k]) / (zk[k + 1] - zk[k]);
  return tk[7];
}

void run_tdry(const Atmosphere& a, double lat, std::vector<double>& t, std::vector<double>& p,
              std::optional<double> ztop = std::nullopt, std::optional<double> hs = std::nullopt) {
  t.assign(a.alt.size(), 0.0);
  p.assign(a.alt.size(), 0.0);
  tarn_pp_tdry(lat, a.alt, a.refrac, a.shum, t, p, ztop, hs);
}

// Runs the dry temperature on `a` at latitude 0 (with the top scale height
// hs when given) in a fresh message state: its standard output must be
// exactly `warning`, the exit status 1 and every level missing.
void expect_warning_and_no_profile(const Atmosphere& a, std::optional<double> hs, const std::string& warning,
                                   const char* name) {
  messages::reset_for_testing();
  testing::internal::CaptureStdout();
  std::vector<double> t, p;
  run_tdry(a, 0.0, t, p, std::nullopt, hs);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, warning) << name;
  EXPECT_EQ(msg_exit_status, 1) << name;
  for (std::size_t k = 0; k < t.size(); ++k) {
    ASSERT_EQ(t[k], pp_missing_value) << name;
    ASSERT_EQ(p[k], pp_missing_value) << name;
  }
}

TEST(Tdry, RecoversIsothermalAndStandardAtmospheres) {
  struct Case {
    const char* name;
    std::function<double(double)> t;
    double lat, top, dz, below;  // levels below `below` are checked
    double tol_t, tol_p;         // K, relative
  };
  const Case cases[] = {
      {"isothermal 250 K, equator", [](double) { return 250.0; }, 0.0, 150000.0, 125.0, 150000.0, 0.01, 1e-4},
      {"isothermal 230 K, 52 S", [](double) { return 230.0; }, -52.0, 140000.0, 100.0, 140000.0, 0.01, 1e-4},
      {"standard atmosphere, 30 N", standard_t, 30.0, 120000.0, 100.0, 40000.0, 0.2, 2e-3},
  };
  for (const Case& c : cases) {
    const Atmosphere a = build(c.t, c.lat, c.top, c.dz);
    std::vector<double> t, p;
    run_tdry(a, c.lat, t, p);
    double wt = 0.0, wp = 0.0;
    for (std::size_t i = 0; i < a.alt.size(); ++i) {
      if (a.alt[i] > c.below) break;
      wt = std::max(wt, std::fabs(t[i] - a.temp[i]));
      wp = std::max(wp, std::fabs(p[i] / a.pres[i] - 1.0));
    }
    EXPECT_LT(wt, c.tol_t) << c.name;
    EXPECT_LT(wp, c.tol_p) << c.name;
  }
}

TEST(Tdry, ScaleHeightFixesTheTopTemperature) {
  // With the scale height of an isothermal atmosphere at its top the start is
  // exact: T_top = g(top) H / 287.05.
  const double t0 = 240.0;
  const Atmosphere a = build([&](double) { return t0; }, 0.0, 100000.0, 100.0);
  const double hs = rd * t0 / gravity(0.0, 100000.0);
  std::vector<double> t, p;
  run_tdry(a, 0.0, t, p, std::nullopt, hs);
  EXPECT_NEAR(t.back(), t0, 1e-9);
  EXPECT_NEAR(t.front(), t0, 0.01);
  EXPECT_NEAR(p.front() / 101325.0, 1.0, 1e-4);
}

TEST(Tdry, LevelsAboveALowTopFollowTheLinearContinuation) {
  const Atmosphere a = build([](double) { return 250.0; }, 0.0, 120000.0, 100.0);
  std::vector<double> t, p;
  run_tdry(a, 0.0, t, p, 100000.0);
  // Below the start height the atmosphere is recovered; above it temperature
  // and ln p lie on straight lines (vanishing second differences).
  for (std::size_t i = 0; i < a.alt.size(); ++i) {
    if (a.alt[i] <= 100000.0) {
      ASSERT_NEAR(t[i], 250.0, 0.01) << a.alt[i];
      ASSERT_NEAR(p[i] / a.pres[i], 1.0, 1e-4) << a.alt[i];
    } else if (a.alt[i - 1] > 100000.0 && i + 1 < a.alt.size()) {
      ASSERT_NEAR(t[i + 1] - 2.0 * t[i] + t[i - 1], 0.0, 1e-9) << a.alt[i];
      ASSERT_NEAR(std::log(p[i + 1]) - 2.0 * std::log(p[i]) + std::log(p[i - 1]), 0.0, 1e-9) << a.alt[i];
    }
  }
}

TEST(Tdry, UnusableProfilesWarnAndGiveMissing) {
  struct Case {
    const char* name;
    int change;  // index of the changed level (from the end when negative)
    double value;
  };
  // A non-positive refractivity anywhere, or one that grows at the top (the
  // top temperature would be negative).
  const Case cases[] = {{"zero refractivity", 3, 0.0},
                        {"negative refractivity", 200, -1.0},
                        {"refractivity growing at the top", -1, 1.0}};
  // The warning exactly as the message service writes this 56-character text
  // (ending in a blank and the line-break escape).
  const std::string text = "Cannot generate Tdry from non-positive refractivities \\n";
  ASSERT_EQ(text.size(), 56u);
  messages::reset_for_testing();
  testing::internal::CaptureStdout();
  message(msg_warn, text);
  const std::string warning = testing::internal::GetCapturedStdout();
  for (const Case& c : cases) {
    Atmosphere a = build([](double) { return 250.0; }, 0.0, 30000.0, 100.0);
    const std::size_t i = c.change >= 0 ? static_cast<std::size_t>(c.change) : a.alt.size() - 1;
    a.refrac[i] = c.change >= 0 ? c.value : a.refrac[i - 1] * 1.5;
    expect_warning_and_no_profile(a, std::nullopt, warning, c.name);
  }
}

// A refractivity that is not a number or infinite (and none non-positive):
// the warning names that cause and the first such level (counted from 1);
// every level is missing.
TEST(Tdry, NonFiniteRefractivityIsNamed) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, double>> changes;  // 0-based index, value
    std::optional<double> hs;
    const char* text;
  };
  const Case cases[] = {
      {"not a number at one level",
       {{3, nan}},
       std::nullopt,
       "Cannot generate Tdry from non-finite refractivities (the first at level 4 of 301) \\n"},
      {"infinite at one level",
       {{200, inf}},
       std::nullopt,
       "Cannot generate Tdry from non-finite refractivities (the first at level 201 of 301) \\n"},
      {"two levels, the lower one reported",
       {{150, inf}, {7, nan}},
       std::nullopt,
       "Cannot generate Tdry from non-finite refractivities (the first at level 8 of 301) \\n"},
      {"with the top scale height given",
       {{0, nan}},
       7000.0,
       "Cannot generate Tdry from non-finite refractivities (the first at level 1 of 301) \\n"},
      // A non-positive level anywhere keeps its own warning.
      {"non-positive and not a number",
       {{5, nan}, {250, 0.0}},
       std::nullopt,
       "Cannot generate Tdry from non-positive refractivities \\n"},
  };
  for (const Case& c : cases) {
    Atmosphere a = build([](double) { return 250.0; }, 0.0, 30000.0, 100.0);
    ASSERT_EQ(a.alt.size(), 301u);
    for (const auto& [i, v] : c.changes) a.refrac[i] = v;
    messages::reset_for_testing();
    testing::internal::CaptureStdout();
    message(msg_warn, c.text);
    const std::string warning = testing::internal::GetCapturedStdout();
    expect_warning_and_no_profile(a, c.hs, warning, c.name);
  }
}

}  // namespace
}  // namespace tarn
