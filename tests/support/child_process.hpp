// Test support: running code in a child process with its standard output and
// error captured (for paths that end the process), and per-process scratch
// folders (ctest runs the tests of one file as separate processes at once).
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tarn_utils/messages/messages.hpp"

namespace tarn::test_support {

struct ChildResult {
  int status = -1;  // exit status, -1 when the child did not exit normally
  std::string out, err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A folder of this process under the test temporary folder, made on first use.
inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    const std::string d = ::testing::TempDir() + "tarn_" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Runs f in a forked child: standard output and error go to files, the
// message service starts afresh, TARN_MSG_MODE is set to mode (unset for
// nullptr). A child that returns from f exits with msg_exit_status when
// exit_with_message_status is set, else with 0.
template <class F>
ChildResult run_in_child(F&& f, const char* mode = nullptr, bool exit_with_message_status = false) {
  static int serial = 0;
  const std::string base = scratch_dir() + "child" + std::to_string(++serial);
  const std::string out_path = base + ".out", err_path = base + ".err";
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fo = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fe = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fo < 0 || fe < 0 || ::dup2(fo, 1) < 0 || ::dup2(fe, 2) < 0) ::_exit(99);
    if (mode != nullptr) {
      ::setenv("TARN_MSG_MODE", mode, 1);
    } else {
      ::unsetenv("TARN_MSG_MODE");
    }
    messages::reset_for_testing();
    f();
    std::fflush(nullptr);
    ::_exit(exit_with_message_status ? messages::msg_exit_status : 0);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  ChildResult r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return r;
}

}  // namespace tarn::test_support
