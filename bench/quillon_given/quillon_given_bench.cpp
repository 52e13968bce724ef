// Timing of quillon_given on a 100 Hz, 120 s synthetic occultation: the whole
// run (a child process, geoid loading included), reading the input file, and
// the correction alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "programs/common/driver_common.hpp"
#include "tests/support/bench_common.hpp"
#include "tests/support/synth_tool.hpp"

namespace {

namespace fs = std::filesystem;

// Named by the process id, as in the other benchmarks, so that runs at the same time keep their
// own files.
const fs::path work = fs::temp_directory_path() / ("quillon_given_bench_" + std::to_string(::getpid()));

const fs::path& input_file() {
  // Generated once by the synthetic tool: 100 Hz over 120 s with a fixed seed, so every run times
  // the same input. A nonzero status aborts, and the truth file is written beside it but not read
  // here.
  static const fs::path path = [] {
    fs::create_directories(work);
    const fs::path in = work / "in.txt";
    const tarn::test_support::ProgramResult r =
        tarn::test_support::run_synth_tool({"--rate", "100", "--length", "120", "--seed", "3", "--output", in.string(),
                                            "--truth", (work / "truth.txt").string()});
    if (r.status != 0) std::abort();
    return in;
  }();
  return path;
}

// Timed as a child process started in the build folder, with its standard output sent to
// /dev/null.
void BM_WholeRun(benchmark::State& state) {
  tarn::bench::time_program_runs(state, "quillon_given", input_file().string(), (work / "out.txt").string());
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond);

void BM_ReadInput(benchmark::State& state) {
  tarn::bench::time_reading(state, input_file().string(), tarn::driver::given_layout);
}
BENCHMARK(BM_ReadInput)->Unit(benchmark::kMillisecond);

void BM_Correction(benchmark::State& state) {
  const tarn::driver::Occultation occ =
      tarn::bench::read_occultation(input_file().string(), tarn::driver::given_layout);
  // The correction is timed against the model phase column of the file itself, so no model is
  // computed here.
  tarn::bench::time_correction(state, occ, occ.phase_lm);
}
BENCHMARK(BM_Correction)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return tarn::bench::run_benchmarks(argc, argv, work); }
