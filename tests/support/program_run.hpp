// Times whole runs of a program of the build tree, started as a child process
// in the build folder (whose data/ holds the geoid and coefficient files).
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace tarn::bench {

// One finished run: its wall time, the peak resident memory of the child and
// its exit status (-1 when it did not exit normally).
struct ProgramRun {
  double seconds = 0.0;
  double max_rss_bytes = 0.0;
  int status = -1;
};

// Runs `program input -o output` in the build folder, standard output to
// /dev/null, and waits for it.
inline ProgramRun run_program(const std::string& program, const std::string& input, const std::string& output) {
  const std::string prog = TARN_BINARY_DIR "/bin/" + program;
  const std::string cwd = TARN_BINARY_DIR;
  std::vector<char*> argv = {const_cast<char*>(prog.c_str()), const_cast<char*>(input.c_str()),
                             const_cast<char*>("-o"), const_cast<char*>(output.c_str()), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ) != 0) std::abort();
  int st = 0;
  struct rusage usage {};
  wait4(pid, &st, 0, &usage);
  const auto stop = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&fa);
  ProgramRun r;
  r.seconds = std::chrono::duration<double>(stop - start).count();
  r.max_rss_bytes = static_cast<double>(usage.ru_maxrss) * 1024.0;  // ru_maxrss is in KiB on Linux
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline void time_program_runs(benchmark::State& state, const std::string& program, const std::string& input,
                              const std::string& output) {
  for (auto _ : state) {
    const ProgramRun r = run_program(program, input, output);
    if (r.status < 0 || r.status > 1) state.SkipWithError((program + " failed").c_str());
  }
}

}  // namespace tarn::bench
