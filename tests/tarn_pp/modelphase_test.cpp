// The model phase against an excess phase worked out independently
// (reference_occultation.hpp), and its choices and missing paths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_pp/tarn_pp_modelphase.hpp"
#include "tarn_utils/messages/messages.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/polynomial_leverage.hpp"
#include "tests/support/program_run.hpp"
#include "tests/support/reference_occultation.hpp"

namespace {

const std::string& scratch() { return tarn::test_support::scratch_dir(); }

using tarn::pp_missing_value;

const std::string climatology = "data/MSIS_coeff.nc";
constexpr double lat = 35.0, lon = -20.0;
constexpr std::int32_t month = 7;

struct Result {
  std::vector<double> phase, impact;
};

Result model_phase(const refocc::Occultation& o, const std::string& abel = "LIN", std::size_t extra = 0,
                   bool with_impact = true) {
  Result r;
  const std::size_t n = o.time.size();
  r.phase.assign(n + extra, 1.0);
  r.impact.assign(n, 0.0);
  tarn::ProcessingConfig config;
  config.msisfile = climatology;
  config.abelmethod = abel;
  const tarn::Vector3 coc{o.orb.centre.x, o.orb.centre.y, o.orb.centre.z};
  std::optional<std::span<double>> imp;
  if (with_impact) imp = std::span<double>(r.impact);
  tarn::tarn_pp_modelphase2(month, lat, lon, o.time, o.r_leo, o.r_gns, coc, o.roc, r.phase, imp, config);
  return r;
}

// A setting occultation with straight-line tangent heights from +130 km to
// -150 km at 50 Hz: relative to its top sample, the model phase agrees with
// the excess phase of the exact rays plus the Doppler-convention drift, for
// every ray at or above the ground, to 1 cm + 2e-5 of the excess phase.
TEST(ModelPhase, AgreesWithTheExactRaysOfTheClimatology) {
  const refocc::Occultation o = refocc::make_occultation(6371e3, 130e3, -150e3, 50.0);
  const Result m = model_phase(o);

  const refocc::Atmosphere atm(climatology, month, lat, lon, o.roc, 170e3);
  const refocc::Bending bend(atm, 160e3);
  const refocc::Rays rays = refocc::exact_rays(o, bend);

  const std::size_t n = o.time.size();
  ASSERT_NE(m.phase[0], pp_missing_value);
  std::size_t compared = 0;
  double worst = 0.0, max_excess = 0.0, drift_at_ground = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!rays.above_ground[i]) continue;
    ASSERT_NE(m.phase[i], pp_missing_value) << "sample " << i + 1;
    const double model = m.phase[i] - m.phase[0];
    const double reference = (rays.excess[i] + rays.drift[i]) - (rays.excess[0] + rays.drift[0]);
    const double tol = 0.01 + 2e-5 * std::abs(rays.excess[i]);
    EXPECT_NEAR(model, reference, tol) << "sample " << i + 1 << ", excess phase " << rays.excess[i];
    worst = std::max(worst, std::abs(model - reference) / tol);
    max_excess = std::max(max_excess, rays.excess[i]);
    drift_at_ground = rays.drift[i] - rays.drift[0];
    // The impact parameter per sample follows the exact ray (to a few metres
    // in the moist layer, tens of metres where the moisture ends at 15 km).
    EXPECT_NEAR(m.impact[i], rays.impact[i], 25.0) << "sample " << i + 1;
    ++compared;
  }
  // The occultation reaches the ground, with an excess phase of some hundred metres there.
  EXPECT_GT(compared, n / 3);
  EXPECT_GT(max_excess, 100.0);
  // The drift is far beyond the tolerance: the model follows the convention, not the exact rate.
  EXPECT_GT(std::abs(drift_at_ground), 0.5);
  std::printf(
      "compared %zu of %zu samples; worst difference %.2f of the tolerance; excess phase at the ground %.1f m; drift "
      "%.3f m\n",
      compared, n, worst, max_excess, drift_at_ground);
}

}  // namespace

namespace {

// A shorter occultation for the checks below: +100 km to -100 km at 10 Hz.
const refocc::Occultation& short_occultation() {
  static const refocc::Occultation o = refocc::make_occultation(6371e3, 100e3, -100e3, 10.0);
  return o;
}

bool same(const std::vector<double>& a, const std::vector<double>& b) { return a == b; }

// The exponential Abel form is chosen only by "EXP" in the first three
// characters, upper case. Its top level has no bending angle; the profile is
// built from the levels that have one, so the phase stays finite.
TEST(ModelPhase, AbelMethodSelection) {
  const auto& o = short_occultation();
  const Result exp_ref = model_phase(o, "EXP");
  const Result lin_ref = model_phase(o, "LIN");
  ASSERT_FALSE(same(exp_ref.phase, lin_ref.phase));
  std::size_t valid = 0;
  for (std::size_t i = 0; i < o.time.size(); ++i) {
    ASSERT_TRUE(std::isfinite(exp_ref.phase[i])) << i;
    if (exp_ref.phase[i] == pp_missing_value) continue;
    ++valid;
    // Both forms integrate the same refractivity: they agree to a small fraction of the phase.
    EXPECT_NEAR(exp_ref.phase[i], lin_ref.phase[i], 0.5 + 0.01 * lin_ref.phase[i]) << i;
  }
  EXPECT_GT(valid, o.time.size() / 2);
  const struct {
    const char* method;
    bool exponential;
  } cases[] = {{"EXP       ", true}, {"EXPONENT", true}, {"EXPLIN", true}, {" EXP", false},
               {"exp", false},       {"Exp", false},     {"XEXP", false},  {"", false}};
  for (const auto& c : cases) {
    const Result r = model_phase(o, c.method);
    EXPECT_TRUE(same(r.phase, c.exponential ? exp_ref.phase : lin_ref.phase)) << '"' << c.method << '"';
  }
}

// Outputs without a computable phase, and the optional impact parameter.
// The occultation cut to its first sample.
refocc::Occultation first_sample_only(const refocc::Occultation& o) {
  refocc::Occultation one = o;
  one.time.resize(1);
  one.r_leo.allocate({1, 3});
  one.r_gns.allocate({1, 3});
  for (int k = 1; k <= 3; ++k) one.r_leo(1, k) = o.r_leo(1, k), one.r_gns(1, k) = o.r_gns(1, k);
  return one;
}

// The occultation with every sample at the time of the first.
refocc::Occultation without_time_span(const refocc::Occultation& o) {
  refocc::Occultation still = o;
  std::fill(still.time.begin(), still.time.end(), o.time[0]);
  return still;
}

TEST(ModelPhase, MissingPathsAndOptionalOutputs) {
  const auto& o = short_occultation();
  const Result full = model_phase(o, "LIN", 3);
  const std::size_t n = o.time.size();
  // Elements beyond the samples are missing; the phase is 0 at its minimum.
  for (std::size_t i = n; i < n + 3; ++i) EXPECT_EQ(full.phase[i], pp_missing_value);
  double lowest = 1e300;
  for (std::size_t i = 0; i < n; ++i) {
    if (full.phase[i] != pp_missing_value) lowest = std::min(lowest, full.phase[i]);
  }
  EXPECT_EQ(lowest, 0.0);
  // Without impact_lm the phase is the same.
  const Result no_impact = model_phase(o, "LIN", 3, false);
  EXPECT_TRUE(same(no_impact.phase, full.phase));

  // One sample, and samples without a time span: every output missing.
  const refocc::Occultation one = first_sample_only(o);
  const refocc::Occultation still = without_time_span(o);
  // Position arrays one row short of the samples: nothing beyond them is read.
  refocc::Occultation short_rows = o;
  const auto rows = static_cast<std::int32_t>(o.time.size()) - 1;
  {
    // Fresh storage of exactly that size, so that a read beyond it is caught.
    tarn::PositionArray leo({rows, 3}), gns({rows, 3});
    for (std::int32_t i = 1; i <= rows; ++i) {
      for (int k = 1; k <= 3; ++k) leo(i, k) = o.r_leo(i, k), gns(i, k) = o.r_gns(i, k);
    }
    short_rows.r_leo = std::move(leo);
    short_rows.r_gns = std::move(gns);
  }
  const refocc::Occultation* const unusable[] = {&one, &still, &short_rows};
  for (const auto* c : unusable) {
    const Result r = model_phase(*c, "LIN", 2);
    for (double v : r.phase) EXPECT_EQ(v, pp_missing_value);
    for (double v : r.impact) EXPECT_EQ(v, pp_missing_value);
  }
}

// Runs the model phase in a fresh process on `o` with a phase array of
// n + extra elements (extra 0 or -1), the coefficient file `file` and its
// month `mon`; the child's exit status is 0 when every sample is missing,
// else 1. Standard output holds the messages.
tarn::test_support::ChildResult model_phase_in_child(const refocc::Occultation& o, int extra = 0,
                                                     const std::string& file = climatology, std::int32_t mon = month) {
  return tarn::test_support::run_in_child([&] {
    const auto size = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(o.time.size()) + extra);
    std::vector<double> phase(size, 1.0), impact(o.time.size(), 1.0);
    tarn::ProcessingConfig config;
    config.msisfile = file;
    const tarn::Vector3 coc{o.orb.centre.x, o.orb.centre.y, o.orb.centre.z};
    tarn::tarn_pp_modelphase2(mon, lat, lon, o.time, o.r_leo, o.r_gns, coc, o.roc, phase, std::span<double>(impact),
                              config);
    const bool missing = std::all_of(phase.begin(), phase.end(), [](double v) { return v == pp_missing_value; });
    std::fflush(stdout);
    std::_Exit(missing ? 0 : 1);
  });
}

// Checks that `out` is exactly the message service's one warning `text`; an
// '@' in text stands for a whole number of metres, expected within 1 m of
// `distance`.
void expect_one_warning(const std::string& out, const std::string& text, double distance = 0.0) {
  const std::string line = tarn::test_support::run_in_child([&] { tarn::message(tarn::msg_warn, text); }).out;
  const std::size_t at = line.find('@');
  if (at == std::string::npos) {
    EXPECT_EQ(out, line);
    return;
  }
  const std::string prefix = line.substr(0, at), suffix = line.substr(at + 1);
  ASSERT_GE(out.size(), prefix.size() + suffix.size()) << out;
  EXPECT_EQ(out.substr(0, prefix.size()), prefix);
  EXPECT_EQ(out.substr(out.size() - suffix.size()), suffix);
  const std::string number = out.substr(prefix.size(), out.size() - prefix.size() - suffix.size());
  ASSERT_FALSE(number.empty());
  ASSERT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
  EXPECT_NEAR(std::stod(number), distance, 1.0);
}

// Every way in which no sample gets a model phase gives one warning naming
// the step that failed and, where there is one, the offending sample: the
// first whose position is not finite, or a position the orbit fit cannot
// follow (more than 1 km from it), with its distance from the fitted orbit.
TEST(ModelPhase, NoPhaseWarnsOnceNamingTheStepAndTheSample) {
  const refocc::Occultation& o = short_occultation();
  const auto n = static_cast<std::int32_t>(o.time.size());
  const std::int32_t j = n / 2 + 7;

  // One coordinate of an end sample 100000 km off. The fit follows it by the
  // sample's leverage h, so the observed position lies (1 - h) 1e8 m from the
  // fitted orbit (the fit of the true orbit is good to far below 1 m).
  std::vector<double> t_norm(o.time.size());
  for (std::size_t i = 0; i < t_norm.size(); ++i) t_norm[i] = (o.time[i] - o.time[0]) / (o.time.back() - o.time[0]);
  auto off = [&](std::int32_t i) {
    return (1.0 - test_support::polynomial_leverage(t_norm, static_cast<std::size_t>(i - 1), 5)) * 1e8;
  };
  refocc::Occultation leo_first = o, leo_last = o, gns_last = o;
  leo_first.r_leo(1, 1) += 1e8;
  leo_last.r_leo(n, 1) += 1e8;
  gns_last.r_gns(n, 1) += 1e8;

  refocc::Occultation nan_leo = o;
  nan_leo.r_leo(j, 2) = std::nan("");
  refocc::Occultation inf_gns = o;
  inf_gns.r_gns(j + 3, 3) = std::numeric_limits<double>::infinity();
  inf_gns.r_leo(j + 5, 1) = std::nan("");  // a later sample: the first is named

  const refocc::Occultation one = first_sample_only(o);
  const refocc::Occultation still = without_time_span(o);
  refocc::Occultation short_rows = o;
  short_rows.r_gns.allocate({n - 1, 3}, 0.0);
  refocc::Occultation two_columns = o;
  two_columns.r_leo.allocate({n, 2}, 0.0);

  const std::string none = "Model phase not computed: ";
  const std::string no_range = none + "fewer than two samples lie within the ray times of the bending-angle profile";
  const std::string no_ray = none + "no ray deep enough within 100 m below the deepest straight line";
  const std::string short_arrays = none + "position arrays with fewer rows than samples or fewer than 3 columns";
  const std::string last = std::to_string(n);
  struct Case {
    const char* name;
    const refocc::Occultation* occ;
    int extra;
    std::string text;
    double distance = 0.0;
  };
  const Case cases[] = {
      {"LEO far off at the first sample", &leo_first, 0,
       no_range + "; the LEO position of sample 1 lies @ m from the fitted orbit", off(1)},
      {"LEO far off at the last sample", &leo_last, 0,
       no_ray + "; the LEO position of sample " + last + " lies @ m from the fitted orbit", off(n)},
      {"GNSS far off at the last sample", &gns_last, 0,
       no_range + "; the GNSS position of sample " + last + " lies @ m from the fitted orbit", off(n)},
      {"LEO position not a number", &nan_leo, 0,
       no_ray + "; the LEO position of sample " + std::to_string(j) + " is not finite"},
      {"GNSS position infinite", &inf_gns, 0,
       no_ray + "; the GNSS position of sample " + std::to_string(j + 3) + " is not finite"},
      {"one sample", &one, 0, none + "fewer than two samples"},
      {"no time span", &still, 0, none + "the first and the last sample have the same time"},
      {"phase array one short", &o, -1, none + "fewer phase elements than samples"},
      {"GNSS positions one row short", &short_rows, 0, short_arrays},
      {"LEO positions of two columns", &two_columns, 0, short_arrays},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = model_phase_in_child(*c.occ, c.extra);
    EXPECT_EQ(r.status, 0) << "not every sample missing";
    expect_one_warning(r.out, c.text, c.distance);
  }
  // The whole occultation gives a phase, without a message.
  const auto fine = model_phase_in_child(o);
  EXPECT_EQ(fine.status, 1);
  EXPECT_EQ(fine.out, "");
}

// The last step on hand-worked cases: trapezoid rule over i1..i2 from sample
// with a rate to sample with a rate, minimum shifted to 0, missing elsewhere.
TEST(ModelPhase, IntegrationOfTheRate) {
  constexpr double M = pp_missing_value;
  const std::vector<double> time{0, 1, 2, 3, 4};
  struct Case {
    const char* name;
    std::vector<double> rate;
    std::int32_t i1, i2;
    std::vector<double> expected;  // 6 elements: one beyond the samples
  };
  const std::vector<Case> cases = {
      {"inner range", {1, 2, 3, 4, 5}, 2, 4, {M, 0, 2.5, 6, M, M}},
      {"minimum inside", {0, -2, -2, 2, 0}, 1, 5, {3, 2, 0, 0, 1, M}},
      {"missing rate skipped", {1, M, 3, 1, 1}, 1, 4, {0, M, 4, 6, M, M}},
      {"first of the range missing", {M, 2, 2, M, 2}, 1, 5, {M, 0, 2, M, 6, M}},
      {"one sample", {1, 2, 3, 4, 5}, 3, 3, {M, M, 0, M, M, M}},
      {"no sample in range", {1, 2, 3, 4, 5}, 5, 1, {M, M, M, M, 0, M}},
      {"no sample in range, no rate", {1, 2, 3, 4, M}, 5, 1, {M, M, M, M, M, M}},
  };
  for (const auto& c : cases) {
    std::vector<double> phase(6, 7.0);
    tarn::integrate_model_rate(time, c.rate, c.i1, c.i2, phase);
    EXPECT_EQ(phase, c.expected) << c.name;
  }
}

// A one-month coefficient file of the climatology's layout with a single
// degree and a single Chebyshev term: refractivity 1e6 d exp(-z/H) with a
// scale height H of about s km (s = half the first Chebyshev coefficient).
std::string make_climatology(const std::string& name, double d, double s) {
  const std::string dir = scratch();
  const std::string cdl = dir + name + ".cdl", nc = dir + name + ".nc";
  std::ofstream f(cdl);
  f << "netcdf clim {\ndimensions:\n  month = UNLIMITED ;\n  term = 1 ;\n  zdeg = 2 ;\n  deg = 1 ;\nvariables:\n"
       "  double ref_Ac0(month, term, zdeg) ;\n  double ref_Ac1(month, term, deg) ;\n"
       "  double ref_Bc1(month, term, deg) ;\n";
  for (const char* p : {"a", "b", "d"}) {
    f << "  double ref_A" << p << "0(month, zdeg) ;\n  double ref_A" << p << "1(month, deg) ;\n  double ref_B" << p
      << "1(month, deg) ;\n";
  }
  f << "data:\n  ref_Ac0 = " << 2.0 * s << ", 0 ;\n  ref_Ac1 = 0 ;\n  ref_Bc1 = 0 ;\n"
    << "  ref_Aa0 = 0, 0 ;\n  ref_Aa1 = 0 ;\n  ref_Ba1 = 0 ;\n  ref_Ab0 = 0, 0 ;\n  ref_Ab1 = 0 ;\n  ref_Bb1 = 0 ;\n"
    << "  ref_Ad0 = " << d << ", 0 ;\n  ref_Ad1 = 0 ;\n  ref_Bd1 = 0 ;\n}\n";
  f.close();
  if (tarn::test_support::run_program("ncgen", {"-k", "nc4", "-o", nc, cdl}).status != 0) return {};
  return nc;
}

// Runs the model phase with the coefficient file and ends the process with
// status 0 when every sample (and impact parameter) is missing, else 1.
[[noreturn]] void all_missing_with(const std::string& file) {
  const auto& o = short_occultation();
  std::vector<double> phase(o.time.size(), 1.0), impact(o.time.size(), 1.0);
  tarn::ProcessingConfig config;
  config.msisfile = file;
  tarn::tarn_pp_modelphase2(1, lat, lon, o.time, o.r_leo, o.r_gns, {o.orb.centre.x, o.orb.centre.y, o.orb.centre.z},
                            o.roc, phase, std::span<double>(impact), config);
  const bool missing = std::all_of(phase.begin(), phase.end(), [](double v) { return v == pp_missing_value; }) &&
                       std::all_of(impact.begin(), impact.end(), [](double v) { return v == pp_missing_value; });
  std::fflush(stdout);
  std::_Exit(missing ? 0 : 1);
}

// Each climatology runs in a fresh process (the coefficients are read once
// per process).
class ModelPhaseClimatology : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Negative refractivity: the dry temperature warns and there is no profile,
// so every sample is missing at once.
TEST_F(ModelPhaseClimatology, NoDryTemperatureGivesMissingPhase) {
  const std::string file = make_climatology("negative", -3e-4, 7.0);
  ASSERT_FALSE(file.empty()) << "ncgen failed";
  EXPECT_EXIT(all_missing_with(file), ::testing::ExitedWithCode(0), "");
}

// A warm atmosphere (scale height 9 km, about 307 K) saturated below 15 km:
// the moisture ends in a step that bends rays more than the Earth's
// curvature, the levels below it get no bending angle, and without a lowest
// bending angle there is no model phase.
TEST_F(ModelPhaseClimatology, NoLowestBendingAngleGivesMissingPhase) {
  const std::string file = make_climatology("warm", 3e-4, 9.0);
  ASSERT_FALSE(file.empty()) << "ncgen failed";
  EXPECT_EXIT(all_missing_with(file), ::testing::ExitedWithCode(0), "");
}

// The same file format with a cool atmosphere (scale height 7 km) gives a phase.
TEST_F(ModelPhaseClimatology, CoolHandMadeClimatologyGivesPhase) {
  const std::string file = make_climatology("cool", 3e-4, 7.0);
  ASSERT_FALSE(file.empty()) << "ncgen failed";
  EXPECT_EXIT(all_missing_with(file), ::testing::ExitedWithCode(1), "");
}

// The climatology's failures: a profile without a lowest bending angle gives
// the model phase's own warning; a negative refractivity gives the dry
// temperature's warning, which names the cause, and no second one.
TEST_F(ModelPhaseClimatology, FailuresWarnOnce) {
  const std::string warm = make_climatology("warm", 3e-4, 9.0);
  const std::string negative = make_climatology("negative", -3e-4, 7.0);
  ASSERT_FALSE(warm.empty() || negative.empty()) << "ncgen failed";
  const auto& o = short_occultation();
  // The hand-made files hold one month.
  const auto w = model_phase_in_child(o, 0, warm, 1);
  EXPECT_EQ(w.status, 0) << w.err;
  expect_one_warning(w.out, "Model phase not computed: the bending angle at the lowest level is not a positive number");
  const auto d = model_phase_in_child(o, 0, negative, 1);
  EXPECT_EQ(d.status, 0) << d.err;
  expect_one_warning(d.out, "Cannot generate Tdry from non-positive refractivities \\n");
}

}  // namespace
