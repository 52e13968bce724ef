// Timing of quillon on a 100 Hz, 120 s setting occultation: the whole run (a
// child process, geoid and coefficient loading included) and its stages:
// reading the input, the occultation point, the model phase and, within it,
// the climatology with dry temperature, the Abel transform and the bending
// angle to phase conversion, and the correction.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "programs/common/driver_common.hpp"
#include "tarn_pp/msis_bangle/tarn_pp_abel.hpp"
#include "tarn_pp/msis_bangle/tarn_pp_refrac_msis.hpp"
#include "tarn_pp/msis_bangle/tarn_pp_tdry.hpp"
#include "tarn_pp/preprocess/tarn_pp_bangle2phase.hpp"
#include "tarn_pp/tarn_pp_modelphase.hpp"
#include "tarn_utils/coordinates/occ_point.hpp"
#include "tests/support/bench_common.hpp"
#include "tests/support/setting_occultation.hpp"

namespace {

namespace fs = std::filesystem;
using tarn::bench::quiet_messages;
using tarn::driver::Occultation;

// A folder of its own for each process, named by its id, so that two benchmark runs at the same
// time never write the same input or output file.
const fs::path work = fs::temp_directory_path() / ("quillon_bench_" + std::to_string(::getpid()));
// The climatology coefficients in the build tree, read by the model-phase stages below.
const std::string coefficients = TARN_BINARY_DIR "/data/MSIS_coeff.nc";

// Circular coplanar orbits, straight-line tangent heights from 130 km down,
// 120 s at 100 Hz; open loop below 20 km; smooth phases.
const fs::path& input_file() {
  // Written once, on the first call, and shared by every benchmark after it: 12000 samples at 100
  // Hz make the 120 s. A failed write aborts, since no benchmark can run without the input.
  static const fs::path path = [] {
    fs::create_directories(work);
    const fs::path in = work / "in.txt";
    if (!tarn::bench::write_setting_occultation(in.string(), 12000, 100.0, 20)) std::abort();
    return in;
  }();
  return path;
}

const Occultation& occultation() {
  // Read once from the generated input; every benchmark gets this one occultation by const
  // reference.
  static const Occultation occ = tarn::bench::read_occultation(input_file().string(), tarn::driver::quillon_layout);
  return occ;
}

// Holds the values occ_point writes through its output arguments, in the order it takes them.
struct Point {
  double lat = 0, lon = 0, roc = 0, azimuth = 0, undulation = 0;
  tarn::Vector3 coc;
};
const Point& point() {
  // Computed once; this first call to occ_point is the one that loads the geoid tables, so later
  // benchmarks find them loaded.
  static const Point p = [] {
    Point q;
    const auto& o = occultation();
    tarn::occ_point(o.r_leo, o.r_gns, q.lat, q.lon, q.coc, q.roc, q.azimuth, q.undulation);
    return q;
  }();
  return p;
}

void BM_WholeRun(benchmark::State& state) {
  tarn::bench::time_program_runs(state, "quillon", input_file().string(), (work / "out.txt").string());
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond);

void BM_ReadInput(benchmark::State& state) {
  tarn::bench::time_reading(state, input_file().string(), tarn::driver::quillon_layout);
}
BENCHMARK(BM_ReadInput)->Unit(benchmark::kMillisecond);

// The occultation point after the first use (geoid tables loaded).
void BM_OccPoint(benchmark::State& state) {
  quiet_messages();
  const auto& o = occultation();
  // Called only so that the first occ_point, with its geoid loading, happens before the timed
  // loop, which then measures later calls alone.
  point();
  for (auto _ : state) {
    Point q;
    tarn::occ_point(o.r_leo, o.r_gns, q.lat, q.lon, q.coc, q.roc, q.azimuth, q.undulation);
    benchmark::DoNotOptimize(q.roc);
  }
}
BENCHMARK(BM_OccPoint)->Unit(benchmark::kMillisecond);

void BM_ModelPhase(benchmark::State& state) {
  quiet_messages();
  const auto& o = occultation();
  const auto& p = point();
  // One phase and one impact value per record (12000 here), allocated outside the loop so that the
  // timing holds no allocation.
  std::vector<double> phase(static_cast<std::size_t>(o.header.nrec)), impact(phase.size());
  tarn::ProcessingConfig config;
  config.msisfile = coefficients;
  for (auto _ : state) {
    tarn::tarn_pp_modelphase2(o.mon(1), p.lat, p.lon, o.time, o.r_leo, o.r_gns, p.coc, p.roc, phase,
                              std::span<double>(impact), config);
    benchmark::DoNotOptimize(phase.data());
  }
  // Reports records per second along with the time per call.
  state.SetItemsProcessed(state.iterations() * o.header.nrec);
}
BENCHMARK(BM_ModelPhase)->Unit(benchmark::kMillisecond);

// Stages of the model phase on its 1201-level grid.
struct Profile {
  std::vector<double> alt, refrac, shum, temp, pres, impact, grad, bangle;
};
Profile profile() {
  const auto& p = point();
  Profile q;
  const std::size_t m = 1201;
  q.alt.resize(m);
  // Altitudes from 0 to 140 km in 1200 equal steps of about 116.7 m; level 600 lies at 70000 m.
  for (std::size_t i = 0; i < m; ++i) q.alt[i] = static_cast<double>(i) * 140000.0 / 1200;
  q.refrac.resize(m);
  // No humidity: the temperature and pressure come from the dry profile.
  q.shum.assign(m, 0.0);
  q.temp.resize(m);
  q.pres.resize(m);
  tarn::FixedText<80> file(coefficients);
  tarn::tarn_pp_refrac_msis(file, 7, p.lat, p.lon, q.alt, q.refrac);
  tarn::tarn_pp_tdry(p.lat, q.alt, q.refrac, q.shum, q.temp, q.pres);
  q.impact.resize(m);
  q.grad.resize(m);
  // Impact parameter of each level: the refractive index (1 + 1e-6 times refractivity) times the
  // radius, altitude plus p.roc.
  for (std::size_t i = 0; i < m; ++i) q.impact[i] = (1e-6 * q.refrac[i] + 1.0) * (q.alt[i] + p.roc);
  for (std::size_t i = 0; i < m; ++i) {
    // Derivative of the log of the refractive index over the impact parameter: central differences
    // inside, one-sided at the ends (level 0 takes levels 0 and 1, level 1200 takes 1199 and
    // 1200).
    const std::size_t lo = i == 0 ? 0 : i - 1, hi = i + 1 == m ? i : i + 1;
    q.grad[i] = (std::log1p(1e-6 * q.refrac[hi]) - std::log1p(1e-6 * q.refrac[lo])) / (q.impact[hi] - q.impact[lo]);
  }
  q.bangle.resize(m);
  // The impact grid serves both as the grid of the profile and as the grid of the bending angles.
  tarn::tarn_pp_abel_lin(q.impact, q.refrac, q.impact, q.bangle, std::span<const double>(q.grad), 7000.0);
  return q;
}

void BM_ClimatologyAndTdry(benchmark::State& state) {
  quiet_messages();
  const auto& p = point();
  // Built once outside the loop; each iteration overwrites refrac, temp and pres in the same
  // vectors.
  Profile q = profile();
  tarn::FixedText<80> file(coefficients);
  for (auto _ : state) {
    tarn::tarn_pp_refrac_msis(file, 7, p.lat, p.lon, q.alt, q.refrac);
    tarn::tarn_pp_tdry(p.lat, q.alt, q.refrac, q.shum, q.temp, q.pres);
    benchmark::DoNotOptimize(q.pres.data());
  }
}
BENCHMARK(BM_ClimatologyAndTdry)->Unit(benchmark::kMillisecond);

void BM_AbelLin(benchmark::State& state) {
  quiet_messages();
  Profile q = profile();
  for (auto _ : state) {
    tarn::tarn_pp_abel_lin(q.impact, q.refrac, q.impact, q.bangle, std::span<const double>(q.grad), 7000.0);
    benchmark::DoNotOptimize(q.bangle.data());
  }
}
BENCHMARK(BM_AbelLin)->Unit(benchmark::kMillisecond);

void BM_Bangle2Phase(benchmark::State& state) {
  quiet_messages();
  const auto& o = occultation();
  const auto& p = point();
  Profile q = profile();
  std::vector<double> phase(static_cast<std::size_t>(o.header.nrec)), rate(phase.size());
  for (auto _ : state) {
    std::int32_t i1 = 0, i2 = 0;
    tarn::tarn_pp_bangle2phase(o.time, o.r_leo, o.r_gns, p.coc, q.impact, q.bangle, phase, std::span<double>(rate),
                               std::nullopt, &i1, &i2);
    benchmark::DoNotOptimize(phase.data());
  }
}
BENCHMARK(BM_Bangle2Phase)->Unit(benchmark::kMillisecond);

void BM_Correction(benchmark::State& state) {
  quiet_messages();
  const auto& o = occultation();
  const auto& p = point();
  std::vector<double> model(static_cast<std::size_t>(o.header.nrec));
  tarn::ProcessingConfig config;
  config.msisfile = coefficients;
  // The model phase is computed once, untimed and without impact output; only the correction on it
  // is timed.
  tarn::tarn_pp_modelphase2(o.mon(1), p.lat, p.lon, o.time, o.r_leo, o.r_gns, p.coc, p.roc, model, std::nullopt,
                            config);
  tarn::bench::time_correction(state, o, model);
}
BENCHMARK(BM_Correction)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return tarn::bench::run_benchmarks(argc, argv, work); }
