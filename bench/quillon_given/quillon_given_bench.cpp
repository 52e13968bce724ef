// Timing of quillon_given on a 100 Hz, 120 s synthetic occultation: the whole
// run (a child process, geoid loading included), reading the input file, and
// the correction alone.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "programs/common/driver_common.hpp"
#include "tarn_pp/openloop/tarn_pp_openloop2.hpp"
#include "tarn_utils/messages/messages.hpp"

extern char** environ;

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
  const std::string in = input_file().string(), out = (work / "out.txt").string();
  const std::string prog = TARN_BINARY_DIR "/bin/quillon_given";
  // The geoid files are found through the build tree's data/ folder.
  const std::string cwd = TARN_BINARY_DIR;
  for (auto _ : state) {
    std::vector<char*> argv = {const_cast<char*>(prog.c_str()), const_cast<char*>(in.c_str()),
                               const_cast<char*>("-o"), const_cast<char*>(out.c_str()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = 0;
    if (posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ) != 0) std::abort();
    int st = 0;
    waitpid(pid, &st, 0);
    posix_spawn_file_actions_destroy(&fa);
    if (!WIFEXITED(st) || WEXITSTATUS(st) > 1) state.SkipWithError("quillon_given failed");
  }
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
