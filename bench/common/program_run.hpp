// Times whole runs of a program of the build tree, started as a child process
// in the build folder (whose data/ holds the geoid and coefficient files).
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace tarn::bench {

inline void time_program_runs(benchmark::State& state, const std::string& program, const std::string& input,
                              const std::string& output) {
  const std::string prog = TARN_BINARY_DIR "/bin/" + program;
  const std::string cwd = TARN_BINARY_DIR;
  for (auto _ : state) {
    std::vector<char*> argv = {const_cast<char*>(prog.c_str()), const_cast<char*>(input.c_str()),
                               const_cast<char*>("-o"), const_cast<char*>(output.c_str()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = 0;
    if (posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ) != 0) std::abort();
    int st = 0;
    waitpid(pid, &st, 0);
    posix_spawn_file_actions_destroy(&fa);
    if (!WIFEXITED(st) || WEXITSTATUS(st) > 1) state.SkipWithError((program + " failed").c_str());
  }
}

}  // namespace tarn::bench
