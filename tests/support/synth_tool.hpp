// Test support: the synthetic-occultation tool (tools/synth), which builds an
// occultation from simple physics and writes it with its truth.
#pragma once

#include <string>
#include <vector>

#include "tests/support/program_run.hpp"

namespace tarn::test_support {

// Runs the tool with args (its options; see its --help) in the folder dir.
inline ProgramResult run_synth_tool(const std::vector<std::string>& args, const std::string& dir = "") {
  std::vector<std::string> argv{TARN_SOURCE_DIR "/tools/synth/synth_occultation.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program("/usr/bin/python3", argv, {.dir = dir});
}

}  // namespace tarn::test_support
