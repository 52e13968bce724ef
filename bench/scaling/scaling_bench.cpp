// Growth of whole program runs with the number of samples: quillon and
// quillon_given on a setting occultation of 120 s sampled at 100 Hz, 1 kHz
// and 10 kHz (12,000, 120,000 and 1,200,000 samples), each run a child
// process. Counters per size:
//   us_per_sample, B_per_sample   wall time and peak resident memory of the
//                                 fastest run, divided by the samples;
//   marginal_us_per_sample,       the same above a reference run of 1,200
//   marginal_B_per_sample         samples (10 Hz), divided by the samples
//                                 added: the fixed costs (geoid and
//                                 coefficient files, the 1201-level profile)
//                                 taken out, this is what stays flat when the
//                                 cost of a sample does not grow with n.
// Not run by CI: the largest inputs are about 200 MB each and a 1,200,000
// sample run of quillon takes seconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "tests/support/bench_common.hpp"
#include "tests/support/setting_occultation.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path work = fs::temp_directory_path() / ("scaling_bench_" + std::to_string(::getpid()));
constexpr double seconds_of_data = 120.0;
constexpr std::size_t reference_samples = 1200;

// The input of `program` with n samples over 120 s, written on first use.
std::string input_file(const std::string& program, std::size_t n) {
  static std::map<std::pair<std::string, std::size_t>, std::string> files;
  auto& path = files[{program, n}];
  if (path.empty()) {
    fs::create_directories(work);
    path = (work / (program + "_" + std::to_string(n) + ".txt")).string();
    const int width = program == "quillon" ? 20 : 17;
    if (!tarn::bench::write_setting_occultation(path, n, static_cast<double>(n) / seconds_of_data, width)) {
      std::abort();
    }
  }
  return path;
}

// The fastest of `runs` runs (and the largest peak memory among them).
tarn::bench::ProgramResult best_of(const std::string& program, std::size_t n, int runs) {
  tarn::bench::ProgramResult best;
  const std::string out = (work / (program + ".out")).string();
  for (int k = 0; k < runs; ++k) {
    const tarn::bench::ProgramResult r = tarn::bench::run_build_program(program, input_file(program, n), out);
    if (r.status < 0 || r.status > 1) return r;
    if (k == 0 || r.seconds < best.seconds) best.seconds = r.seconds;
    best.max_rss_bytes = std::max(best.max_rss_bytes, r.max_rss_bytes);
    best.status = r.status;
  }
  return best;
}

const tarn::bench::ProgramResult& reference(const std::string& program) {
  static std::map<std::string, tarn::bench::ProgramResult> refs;
  auto it = refs.find(program);
  if (it == refs.end()) it = refs.emplace(program, best_of(program, reference_samples, 5)).first;
  return it->second;
}

void run_sizes(benchmark::State& state, const std::string& program) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const tarn::bench::ProgramResult ref = reference(program);
  if (ref.status < 0 || ref.status > 1) {
    state.SkipWithError((program + " failed on the reference input").c_str());
    return;
  }
  const std::string in = input_file(program, n);
  const std::string out = (work / (program + ".out")).string();
  double fastest = 0.0, peak = 0.0;
  bool first = true;
  for (auto _ : state) {
    const tarn::bench::ProgramResult r = tarn::bench::run_build_program(program, in, out);
    if (r.status < 0 || r.status > 1) {
      state.SkipWithError((program + " failed").c_str());
      return;
    }
    state.SetIterationTime(r.seconds);
    fastest = first ? r.seconds : std::min(fastest, r.seconds);
    peak = std::max(peak, r.max_rss_bytes);
    first = false;
  }
  const double dn = static_cast<double>(n), added = static_cast<double>(n - reference_samples);
  state.counters["samples"] = dn;
  state.counters["us_per_sample"] = fastest / dn * 1e6;
  state.counters["B_per_sample"] = peak / dn;
  state.counters["marginal_us_per_sample"] = (fastest - ref.seconds) / added * 1e6;
  state.counters["marginal_B_per_sample"] = (peak - ref.max_rss_bytes) / added;
}

// The three sizes, each timed over three runs.
void three_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(12000)->Arg(120000)->Arg(1200000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void BM_Quillon(benchmark::State& state) { run_sizes(state, "quillon"); }
BENCHMARK(BM_Quillon)->Apply(three_sizes);

void BM_QuillonGiven(benchmark::State& state) { run_sizes(state, "quillon_given"); }
BENCHMARK(BM_QuillonGiven)->Apply(three_sizes);

}  // namespace

int main(int argc, char** argv) { return tarn::bench::run_benchmarks(argc, argv, work); }
