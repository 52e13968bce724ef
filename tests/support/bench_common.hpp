// Benchmark support: what the program benchmarks share: whole runs of a
// program of the build tree, reading an input file, the correction alone on
// an occultation as read, and the main that removes the benchmark's work
// folder at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <span>
#include <string>

#include "programs/common/driver_common.hpp"
#include "tarn_pp/openloop/tarn_pp_openloop2.hpp"
#include "tarn_utils/messages/messages.hpp"
#include "tests/support/program_run.hpp"

namespace tarn::bench {

using test_support::ProgramResult;

// Runs `program input -o output` of the build tree in the build folder (whose
// data/ holds the geoid and coefficient files), output discarded.
inline ProgramResult run_build_program(const std::string& program, const std::string& input,
                                       const std::string& output) {
  return test_support::run_program(TARN_BINARY_DIR "/bin/" + program, {input, "-o", output},
                                   {.dir = TARN_BINARY_DIR, .capture = false});
}

// Times whole runs; a run that fails (status other than 0 or 1) ends the benchmark with an error.
inline void time_program_runs(benchmark::State& state, const std::string& program, const std::string& input,
                              const std::string& output) {
  for (auto _ : state) {
    const ProgramResult r = run_build_program(program, input, output);
    if (r.status < 0 || r.status > 1) state.SkipWithError((program + " failed").c_str());
  }
}

// Messages of the routines timed in this process: fatal ones only.
inline void quiet_messages() {
  messages::msg_mode = msg_quiet;
  messages::msg_mode_read = true;
}

inline driver::Occultation read_occultation(const std::string& path, const driver::RecordLayout& layout) {
  driver::InputFile f(path);
  driver::Occultation occ;
  occ.header = f.read_header();
  f.read_records(layout, occ);
  f.close();
  return occ;
}

// Times reading the input file: header and records.
inline void time_reading(benchmark::State& state, const std::string& path, const driver::RecordLayout& layout) {
  for (auto _ : state) {
    driver::InputFile f(path);
    driver::Occultation occ;
    occ.header = f.read_header();
    f.read_records(layout, occ);
    benchmark::DoNotOptimize(occ.time(1));
  }
}

// Times the correction of the occultation's phases against model (one value
// per sample); each iteration corrects fresh copies of the phases and flags.
inline void time_correction(benchmark::State& state, const driver::Occultation& occ, std::span<const double> model) {
  quiet_messages();
  for (auto _ : state) {
    state.PauseTiming();
    auto l1 = occ.phase_l1;
    auto l2 = occ.phase_l2;
    auto lcf = occ.lcf;
    state.ResumeTiming();
    tarn_pp_openloop2(occ.time, l1, l2, model, occ.r_leo, occ.r_gns, occ.header.ol_dir, lcf, occ.header.f_l1,
                      occ.header.f_l2);
    benchmark::DoNotOptimize(l1.data());
  }
  state.SetItemsProcessed(state.iterations() * occ.header.nrec);
}

// The main of a benchmark program: runs the benchmarks selected on the
// command line, then removes the work folder.
inline int run_benchmarks(int argc, char** argv, const std::filesystem::path& work) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(work);
  return 0;
}

}  // namespace tarn::bench
