// Timing of quillon_given on a 100 Hz, 120 s synthetic occultation: the whole
// run (a child process, geoid loading included), reading the input file, and
// the correction alone.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_run.hpp"
#include "programs/common/driver_common.hpp"
#include "tarn_pp/openloop/tarn_pp_openloop2.hpp"
#include "tarn_utils/messages/messages.hpp"


namespace {

namespace fs = std::filesystem;

const fs::path work = fs::temp_directory_path() / ("quillon_given_bench_" + std::to_string(::getpid()));

const fs::path& input_file() {
  static const fs::path path = [] {
    fs::create_directories(work);
    const fs::path in = work / "in.txt";
    const std::string cmd = "/usr/bin/python3 " TARN_SOURCE_DIR "/tools/synth/synth_occultation.py --rate 100 "
                            "--length 120 --seed 3 --output " + in.string() + " --truth " +
                            (work / "truth.txt").string();
    if (std::system(cmd.c_str()) != 0) std::abort();
    return in;
  }();
  return path;
}

void BM_WholeRun(benchmark::State& state) {
  tarn::bench::time_program_runs(state, "quillon_given", input_file().string(), (work / "out.txt").string());
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond);

void BM_ReadInput(benchmark::State& state) {
  const std::string in = input_file().string();
  for (auto _ : state) {
    tarn::driver::InputFile f(in);
    tarn::driver::Occultation occ;
    occ.header = f.read_header();
    f.read_records(tarn::driver::given_layout, occ);
    benchmark::DoNotOptimize(occ.time(1));
  }
}
BENCHMARK(BM_ReadInput)->Unit(benchmark::kMillisecond);

void BM_Correction(benchmark::State& state) {
  tarn::messages::msg_mode = tarn::msg_quiet;
  tarn::messages::msg_mode_read = true;
  tarn::driver::InputFile f(input_file().string());
  tarn::driver::Occultation occ;
  occ.header = f.read_header();
  f.read_records(tarn::driver::given_layout, occ);
  f.close();
  for (auto _ : state) {
    state.PauseTiming();
    auto l1 = occ.phase_l1;
    auto l2 = occ.phase_l2;
    auto lcf = occ.lcf;
    state.ResumeTiming();
    tarn::tarn_pp_openloop2(occ.time, l1, l2, occ.phase_lm, occ.r_leo, occ.r_gns, occ.header.ol_dir, lcf,
                            occ.header.f_l1, occ.header.f_l2);
    benchmark::DoNotOptimize(l1.data());
  }
  state.SetItemsProcessed(state.iterations() * occ.header.nrec);
}
BENCHMARK(BM_Correction)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(work);
  return 0;
}
