// Test support: runs a program (one of the build tree, or a tool such as the
// synthetic-occultation script or ncgen) as a child process with an argument
// list, no shell in between, in a working folder of the caller's choice, with
// TARN_MSG_MODE set or unset, and returns its exit status, standard output and
// error, wall time and peak resident memory. Used by tests and benchmarks.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.hpp"

extern char** environ;

namespace tarn::test_support {

struct RunOptions {
  std::string dir;                 // working folder of the program; empty: the caller's
  const char* msg_mode = nullptr;  // TARN_MSG_MODE of the program; unset for nullptr
  // Standard output and error captured into the result; when false, output
  // is discarded and error goes where the caller's goes (for timing).
  bool capture = true;
};

struct ProgramResult {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out, err;
  double seconds = 0.0;        // wall time from start to end
  double max_rss_bytes = 0.0;  // peak resident memory of the program
};

// The caller's environment with TARN_MSG_MODE replaced by mode (left out for
// nullptr), as the strings that posix_spawn takes.
inline std::vector<std::string> environment_with(const char* mode) {
  static const std::string key = "TARN_MSG_MODE=";
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, key.c_str(), key.size()) != 0) env.emplace_back(*e);
  }
  if (mode != nullptr) env.push_back(key + mode);
  return env;
}

// Runs program (a path, taken in dir when relative, or a name searched along
// PATH) with args, and waits for it. A program that cannot be started gives
// status 127 and says so on err.
inline ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                                 const RunOptions& options = {}) {
  static int serial = 0;
  const std::string base = (std::filesystem::absolute(std::filesystem::temp_directory_path()) /
                            ("tarn_run_" + std::to_string(::getpid()) + "_" + std::to_string(++serial)))
                               .string();
  const std::string out_path = base + ".out", err_path = base + ".err";

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = environment_with(options.msg_mode);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.capture) {
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.dir.c_str());

  ProgramResult r;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawn_error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0) {
    r.status = 127;
    r.err = "cannot start " + program + ": " + std::strerror(spawn_error) + "\n";
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return r;
  }
  int wstatus = 0;
  struct rusage usage {};
  ::wait4(pid, &wstatus, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.max_rss_bytes = static_cast<double>(usage.ru_maxrss) * 1024.0;  // ru_maxrss is in KiB on Linux
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  if (options.capture) {
    r.out = take(out_path);
    r.err = take(err_path);
  }
  return r;
}

}  // namespace tarn::test_support
