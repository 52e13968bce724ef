// Test support: running code in a child process with its standard output and
// error captured (for paths that end the process), and per-process scratch
// folders (ctest runs the tests of one file as separate processes at once).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tarn_utils/messages/messages.hpp"
#include "tests/support/files.hpp"

namespace tarn::test_support {

struct ChildResult {
  int status = -1;  // exit status, -1 when the child did not exit normally
  std::string out, err;
};

// A folder of this process under the test temporary folder, made on first use.
inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    const std::string d = ::testing::TempDir() + "tarn_" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Bounds the child that calls it (from inside f below): a reader that does
// not stop, on a file of endless content, ends within seconds (alarm) or at
// 4 GiB of address space (bad_alloc) instead of filling the memory of the
// machine. The address-space limit is left out under AddressSanitizer, whose
// shadow memory alone exceeds it.
inline void bound_child() {
  ::alarm(20);
#if !defined(__SANITIZE_ADDRESS__)
  const struct rlimit lim = {rlim_t{1} << 32, rlim_t{1} << 32};
  ::setrlimit(RLIMIT_AS, &lim);
#endif
}

// Runs f in a forked child: standard output and error go to files, the
// message service starts afresh, TARN_MSG_MODE is set to mode (unset for
// nullptr). A child that returns from f exits with msg_exit_status when
// exit_with_message_status is set, else with 0; one that throws, with 98.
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
    // An exception must not carry the child back into the test program.
    try {
      f();
    } catch (...) {
      std::fflush(nullptr);
      ::_exit(98);
    }
    std::fflush(nullptr);
    ::_exit(exit_with_message_status ? messages::msg_exit_status : 0);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  ChildResult r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.out = take(out_path);
  r.err = take(err_path);
  return r;
}

}  // namespace tarn::test_support
