// Runs of the program quillon: a synthetic setting occultation built on the
// climatology (exact rays, reference_occultation.hpp) with the open-loop
// artefacts the correction removes; the progress lines, the output, the
// comparison with quillon_given given quillon's model phase, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tarn_utils/coordinates/occ_point.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/files.hpp"
#include "tests/support/polynomial_leverage.hpp"
#include "tests/support/program_run.hpp"
#include "tests/support/reference_occultation.hpp"

namespace {

const std::string& scratch() { return tarn::test_support::scratch_dir(); }

namespace fs = std::filesystem;
using tarn::test_support::lines_of;
using tarn::test_support::ProgramResult;
using tarn::test_support::slurp;

const std::string quillon = TARN_BINARY_DIR "/bin/quillon";
const std::string quillon_given = TARN_BINARY_DIR "/bin/quillon_given";
const std::string build_dir = TARN_BINARY_DIR;
constexpr double missing = -99999000.0;
constexpr double f_l1 = 1575420000.0, f_l2 = 1227600000.0;
constexpr double lam1 = 299792458.0 / f_l1, lam2 = 299792458.0 / f_l2;

// Runs a program with arguments in the working directory dir, with
// TARN_MSG_MODE set to mode (unset for nullptr).
ProgramResult run(const std::string& program, const std::vector<std::string>& args, const std::string& dir = build_dir,
                  const char* mode = nullptr) {
  return tarn::test_support::run_program(program, args, {.dir = dir, .msg_mode = mode});
}

std::string fixed(double v, int w, int d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
  return buf;
}

// The synthetic occultation: truth, observed phases with artefacts, flags.
struct Synthetic {
  refocc::Occultation occ;
  std::vector<double> l1_true, l2_true, l1_obs, l2_obs, model_in;
  std::vector<int> openloop;
  refocc::Rays rays;
};

// The program's atmosphere: the climatology at the occultation point,
// spherical about its WGS84 centre of curvature; the exact rays through it.
void trace_rays_through_climatology(Synthetic& y) {
  double lat = 0, lon = 0, roc = 0, azimuth = 0, undulation = 0;
  tarn::Vector3 coc;
  tarn::occ_point(y.occ.r_leo, y.occ.r_gns, lat, lon, coc, roc, azimuth, undulation);
  y.occ.atm_centre = {coc.x, coc.y, coc.z};
  y.occ.roc = roc;
  const refocc::Atmosphere atm(TARN_BINARY_DIR "/data/MSIS_coeff.nc", 7, lat, lon, roc, 170e3);
  const refocc::Bending bend(atm, 160e3);
  y.rays = refocc::exact_rays(y.occ, bend);
}

// The signal ends where the rays reach the ground: every sample array is
// cut there.
void end_at_ground(Synthetic& y) {
  std::size_t n = 0;
  while (n < y.occ.time.size() && y.rays.above_ground[n]) ++n;
  y.occ.time.resize(n);
  for (auto* v : {&y.rays.impact, &y.rays.excess, &y.rays.drift}) v->resize(n);
  y.rays.above_ground.resize(n);
  for (auto* r : {&y.occ.r_leo, &y.occ.r_gns}) {
    tarn::PositionArray cut({static_cast<std::int32_t>(n), 3});
    for (std::int32_t i = 1; i <= static_cast<std::int32_t>(n); ++i) {
      for (int k = 1; k <= 3; ++k) cut(i, k) = (*r)(i, k);
    }
    *r = cut;
  }
}

// Open loop below a straight-line tangent height of 20 km.
void flag_open_loop(Synthetic& y) {
  for (std::size_t i = 0; i < y.occ.time.size(); ++i) {
    const refocc::V l = y.occ.orb.leo(y.occ.time[i]) - y.occ.orb.centre;
    const refocc::V g = y.occ.orb.gns(y.occ.time[i]) - y.occ.orb.centre;
    const double h = refocc::len(refocc::cross(l, g)) / refocc::len(l - g) - y.occ.roc;
    y.openloop.push_back(h < 20e3 ? 1 : 0);
  }
}

// The truth (the exact excess phase, and 0.25 m more on L2) and the observed
// phases: in the open loop, navigation bits by period of the geometric
// (transmission) time, half-cycle jumps at bit boundaries, full cycles,
// offsets.
void observe_with_artefacts(Synthetic& y) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> bit(0, 1);
  std::vector<int> bits(20000);
  for (auto& b : bits) b = bit(rng);
  int half = 0, full1 = 0, full2 = 0;
  long prev_period = -1;
  int boundaries = 0;
  for (std::size_t i = 0; i < y.occ.time.size(); ++i) {
    const double tg =
        y.occ.time[i] - refocc::len(y.occ.orb.gns(y.occ.time[i]) - y.occ.orb.leo(y.occ.time[i])) / refocc::c_light;
    const long period = static_cast<long>(std::floor(tg / 0.02));
    const double truth = std::round(y.rays.excess[i] * 1e8) / 1e8;
    y.l1_true.push_back(truth);
    y.l2_true.push_back(std::round((y.rays.excess[i] + 0.25) * 1e8) / 1e8);
    double l1 = y.l1_true[i], l2 = y.l2_true[i];
    if (y.openloop[i]) {
      if (i > 0 && y.openloop[i - 1] && period != prev_period && ++boundaries % 97 == 0) ++half;
      if (i % 613 == 300) full1 += (i % 2 ? 1 : -2);
      if (i % 457 == 200) full2 += 1;
      l1 += bits[static_cast<std::size_t>(period % 20000)] * lam1 / 2 + half * lam1 / 2 + full1 * lam1 + 1.7;
      l2 += full2 * lam2 - 0.9;
    }
    prev_period = period;
    y.l1_obs.push_back(l1);
    y.l2_obs.push_back(l2);
    y.model_in.push_back(truth + 3.0);  // the input's model column, replaced by quillon
  }
}

const Synthetic& synthetic() {
  static const Synthetic s = [] {
    Synthetic y;
    y.occ = refocc::make_occultation(6371e3, 90e3, -120e3, 50.0, 1000.005);
    trace_rays_through_climatology(y);
    end_at_ground(y);
    flag_open_loop(y);
    observe_with_artefacts(y);
    return y;
  }();
  return s;
}

// Writes the occultation with phase fields of `width` characters (20 for
// quillon, 17 for quillon_given) and the given model-phase column.
std::string write_input(const std::string& name, int width, const std::vector<double>& model) {
  const Synthetic& y = synthetic();
  const std::string path = scratch() + name;
  std::ofstream f(path);
  const std::size_t n = y.occ.time.size();
  f << n << " -1 1575420000.0 1227600000.0\n";
  for (std::size_t i = 0; i < n; ++i) {
    const auto r = static_cast<std::int32_t>(i + 1);
    f << fixed(y.occ.time[i], 15, 10) << fixed(y.l1_obs[i], width, 8) << fixed(y.l2_obs[i], width, 8)
      << fixed(model[i], width, 8);
    for (int k = 1; k <= 3; ++k) f << fixed(y.occ.r_leo(r, k), 15, 5);
    for (int k = 1; k <= 3; ++k) f << fixed(y.occ.r_gns(r, k), 15, 5);
    f << y.openloop[i] << " 7\n";
  }
  return path;
}

struct Output {
  std::vector<double> l1, l2, lm;
};
Output read_output(const std::string& path) {
  Output o;
  for (const auto& l : lines_of(slurp(path))) {
    EXPECT_EQ(l.size(), 62u) << l;
    o.l1.push_back(std::stod(l.substr(0, 20)));
    o.l2.push_back(std::stod(l.substr(21, 20)));
    o.lm.push_back(std::stod(l.substr(42, 20)));
  }
  return o;
}

std::string shortest(double v) {
  char buf[64];
  for (int p = 1; p <= 17; ++p) {
    std::snprintf(buf, sizeof buf, "%.*g", p, v);
    if (std::stod(buf) == v) break;
  }
  return buf;
}

// The whole run: progress lines, output, the model phase against the exact
// rays, the correction of the artefacts, and the same correction from
// quillon_given given quillon's model phase.
TEST(QuillonRun, CorrectsASyntheticOccultationAgainstItsOwnModelPhase) {
  const Synthetic& y = synthetic();
  const std::size_t n = y.occ.time.size();
  const std::string in = write_input("quillon_in.txt", 20, y.model_in);
  const std::string out = scratch() + "quillon_out.txt";
  const ProgramResult r = run(quillon, {in, "-o", out});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[0], "INFO (from QuillonCheck):  Reading file " + in);
  EXPECT_EQ(lines[1], " Nrec== " + std::to_string(n));
  EXPECT_EQ(lines[2].rfind(" lat== ", 0), 0u);
  EXPECT_NE(lines[2].find(" mon== 7 " + shortest(std::round(y.model_in[0] * 1e8) / 1e8)), std::string::npos)
      << lines[2];
  const std::string first =
      " " + shortest(std::round(y.l1_obs[0] * 1e8) / 1e8) + " " + shortest(std::round(y.l2_obs[0] * 1e8) / 1e8) + " ";
  EXPECT_EQ(lines[3], first + shortest(std::round(y.model_in[0] * 1e8) / 1e8) + " Before");
  ASSERT_EQ(lines[4].rfind(first, 0), 0u) << lines[4];
  ASSERT_EQ(lines[4].substr(lines[4].size() - 6), " After");
  const double after = std::stod(lines[4].substr(first.size()));
  EXPECT_EQ(lines[5], "");  // the final bare message: one blank, shown as an empty line

  const Output o = read_output(out);
  ASSERT_EQ(o.lm.size(), n);
  EXPECT_NEAR(o.lm[0], after, 5e-9);  // the third column is the computed model phase
  // The model phase against the exact rays, relative to the first sample.
  double worst = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_NE(o.lm[i], missing) << i;
    if (!y.rays.above_ground[i]) continue;
    const double ref = (y.rays.excess[i] + y.rays.drift[i]) - (y.rays.excess[0] + y.rays.drift[0]);
    EXPECT_NEAR(o.lm[i] - o.lm[0], ref, 0.01 + 2e-5 * std::abs(y.rays.excess[i])) << i;
    worst = std::max(worst, std::abs(o.lm[i] - o.lm[0] - ref));
  }
  std::printf("model phase of the run against the exact rays: worst difference %.3f m\n", worst);
  // Corrected phases: closed-loop samples unchanged; open-loop samples equal
  // to the truth up to one constant per phase (the step at the junction that
  // the join cannot know), with no half or full cycle left.
  std::size_t first_ol = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (y.openloop[i] && first_ol == n) first_ol = i;
  }
  ASSERT_LT(first_ol, n);
  const double c1 = o.l1[first_ol] - y.l1_true[first_ol], c2 = o.l2[first_ol] - y.l2_true[first_ol];
  EXPECT_LT(std::abs(c1), 0.01);
  EXPECT_LT(std::abs(c2), 0.01);
  for (std::size_t i = 0; i < n; ++i) {
    if (!y.openloop[i]) {
      EXPECT_NEAR(o.l1[i], y.l1_true[i], 1e-8) << i;
      EXPECT_NEAR(o.l2[i], y.l2_true[i], 1e-8) << i;
    } else {
      EXPECT_NEAR(o.l1[i] - y.l1_true[i], c1, 1e-3) << i;
      EXPECT_NEAR(o.l2[i] - y.l2_true[i], c2, 1e-3) << i;
    }
  }

  // quillon_given on the same occultation, its model column holding
  // quillon's model phase, corrects the phases the same way.
  const std::string in_given = write_input("quillon_given_in.txt", 17, o.lm);
  const std::string out_given = scratch() + "quillon_given_out.txt";
  const ProgramResult g = run(quillon_given, {in_given, "-o", out_given});
  ASSERT_EQ(g.status, 0) << g.out << g.err;
  const Output og = read_output(out_given);
  ASSERT_EQ(og.l1.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(og.l1[i], o.l1[i], 2e-8) << i;
    EXPECT_NEAR(og.l2[i], o.l2[i], 2e-8) << i;
    EXPECT_EQ(og.lm[i], o.lm[i]) << i;
  }

  // Quiet mode: the information line and the final empty line are gone, the
  // progress lines stay; the output is the same.
  const std::string out_quiet = scratch() + "quillon_out_quiet.txt";
  const ProgramResult q = run(quillon, {in, "-o", out_quiet}, build_dir, "QuietMode");
  ASSERT_EQ(q.status, 0);
  const auto ql = lines_of(q.out);
  ASSERT_EQ(ql.size(), 4u) << q.out;
  EXPECT_EQ(ql[0], lines[1]);
  EXPECT_EQ(ql[3], lines[4]);
  EXPECT_EQ(slurp(out_quiet), slurp(out));

  // Without the geoid files the Earth model warns and the run goes on: the
  // same output (the occultation point does not use the geoid), status 1.
  const std::string no_geoid = scratch() + "no_geoid";
  fs::create_directories(no_geoid + "/data");
  fs::create_symlink(TARN_BINARY_DIR "/data/MSIS_coeff.nc", no_geoid + "/data/MSIS_coeff.nc");
  const std::string out_warned = scratch() + "quillon_out_no_geoid.txt";
  const ProgramResult w = run(quillon, {in, "-o", out_warned}, no_geoid);
  EXPECT_EQ(w.status, 1) << w.out << w.err;
  EXPECT_NE(w.out.find("Cannot open GEOPOT_COEF = "), std::string::npos) << w.out;
  EXPECT_EQ(slurp(out_warned), slurp(out));
}

// Refused or failed runs end with status 3 and leave no output file.
TEST(QuillonRun, RefusalsAndFailures) {
  const Synthetic& y = synthetic();
  const std::string good = write_input("quillon_good.txt", 20, y.model_in);
  const std::string text = slurp(good);
  const auto all = lines_of(text);
  auto file_with = [&](const std::string& name, const std::vector<std::string>& lines) {
    const std::string path = scratch() + name;
    tarn::test_support::write_lines(path, lines);
    return path;
  };
  // One record.
  const std::string one = file_with("quillon_one.txt", {"1 -1 1575420000.0 1227600000.0", all[1]});
  // Three records, the last at the time of the first.
  std::string last = all[1];
  const std::string two = file_with("quillon_span.txt", {"3 -1 1575420000.0 1227600000.0", all[1], all[2], last});
  // Three records whose first two are far apart but still a finite step, the
  // last so far on that the time span overflows.
  auto at_time = [](std::string record, const char* time) { return record.replace(0, 15, time); };
  const std::string huge =
      file_with("quillon_huge_span.txt", {"3 -1 1575420000.0 1227600000.0", at_time(all[1], "      -1.7e+308"),
                                          at_time(all[2], "      -1.6e+308"), at_time(all[3], "       1.7e+308")});
  // A working directory from which no coefficient file is found.
  const std::string deep = scratch() + "q1/q2/q3/q4/q5";
  fs::create_directories(deep);

  struct Case {
    const char* name;
    std::string input, dir;
    std::string stderr_has;
    std::string last_stdout_line_ends;  // progress up to the refusal
  };
  const std::vector<Case> cases = {
      {"one record", one, build_dir, "an occultation needs at least 2", "Nrec== 1"},
      {"no time span", two, build_dir, "the model phase needs a time span", " Before"},
      {"time span not finite", huge, build_dir,
       "FATAL ERROR (from QuillonCheck):  The times of the first and the last record (-1.7e+308 and 1.7e+308 s) do "
       "not span a finite time; the model phase needs one",
       " Before"},
      {"no coefficient file", good, deep,
       "File MSIS_coeff.nc does not exist. Use ncdf_create() to create a new netCDF data file.", " Before"},
      {"missing input", scratch() + "no_such_file.txt", build_dir, "no_such_file.txt", "no_such_file.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = scratch() + "quillon_refused_out.txt";
    fs::remove(out);
    const ProgramResult r = run(quillon, {c.input, "-o", out}, c.dir);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find(c.stderr_has), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
    const auto l = lines_of(r.out);
    ASSERT_FALSE(l.empty());
    const std::string& tail = c.last_stdout_line_ends;
    ASSERT_GE(l.back().size(), tail.size()) << r.out;
    EXPECT_EQ(l.back().substr(l.back().size() - tail.size()), tail) << r.out;
  }
}

// The bundled sample with one corrupt LEO position (x of sample 2000 far off
// the orbit): no sample gets a model phase, and before the correction's
// warning one warning says that the model phase was not computed, at which
// step, and which position the orbit fit cannot follow. The fit follows that
// sample by its leverage h, so it lies (1 - h) times its error from the
// fitted orbit. The output is the all-missing output as before.
TEST(QuillonRun, ACorruptPositionIsNamed) {
  const auto lines = lines_of(slurp(TARN_SOURCE_DIR "/data/sample_quillon.txt"));
  const std::size_t n = lines.size() - 1;
  ASSERT_EQ(n, 4000u);
  const std::size_t bad = 2000;
  std::vector<std::string> records(lines.begin() + 1, lines.end());
  const double x_true = std::stod(records[bad - 1].substr(75, 15));
  records[bad - 1].replace(75, 15, " 99999999.99999");
  std::vector<double> t_norm(n);
  for (std::size_t i = 0; i < n; ++i) t_norm[i] = std::stod(records[i].substr(0, 15));
  const double t0 = t_norm.front(), span = t_norm.back() - t_norm.front();
  for (double& t : t_norm) t = (t - t0) / span;
  const double off = (1.0 - test_support::polynomial_leverage(t_norm, bad - 1, 5)) * (99999999.99999 - x_true);

  const std::string in = scratch() + "quillon_corrupt.txt";
  std::vector<std::string> corrupt{lines[0]};
  corrupt.insert(corrupt.end(), records.begin(), records.end());
  tarn::test_support::write_lines(in, corrupt);
  const std::string out = scratch() + "quillon_corrupt_out.txt";
  const ProgramResult r = run(quillon, {in, "-o", out});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // The warning comes from the model phase, between the progress lines
  // "Before" and "After".
  const auto l = lines_of(r.out);
  ASSERT_EQ(l.size(), 10u) << r.out;
  EXPECT_EQ(l[3].substr(l[3].size() - 7), " Before");
  EXPECT_EQ(l[4], " ");
  const std::string head =
      "WARNING (from QuillonCheck):  Model phase not computed: fewer than two samples lie within the ray times of "
      "the bending-angle profile; the LEO position of sample 2000 lies ";
  const std::string tail = " m from the fitted orbit";
  ASSERT_EQ(l[5].rfind(head, 0), 0u) << l[5];
  ASSERT_GT(l[5].size(), head.size() + tail.size());
  EXPECT_EQ(l[5].substr(l[5].size() - tail.size()), tail);
  EXPECT_NEAR(std::stod(l[5].substr(head.size())), off, 1.0) << l[5];
  EXPECT_EQ(l[6].substr(l[6].size() - 6), " After");
  EXPECT_EQ(l[8],
            "WARNING (from QuillonCheck):  4000 of 4000 samples have no valid model phase; fewer than two "
            "have one, so nothing is corrected and every phase is set to missing");
  const std::string all_missing = "  -99999000.00000000   -99999000.00000000   -99999000.00000000";
  const auto o = lines_of(slurp(out));
  ASSERT_EQ(o.size(), n);
  for (const auto& line : o) ASSERT_EQ(line, all_missing);
}

}  // namespace
