// Test support: whole files as text and text as lines, for tests and
// benchmarks that read what a program wrote or write an input for it.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarn::test_support {

// The bytes of the file at path; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The bytes of the file at path, which is then removed (a capture file).
inline std::string take(const std::filesystem::path& path) {
  std::string text = slurp(path);
  std::filesystem::remove(path);
  return text;
}

// The lines of text without their line ends; a last line without one counts.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return lines;
}

// Writes each line followed by a line end to the file at path (replaced).
inline void write_lines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::ofstream f(path);
  for (const auto& l : lines) f << l << "\n";
}

}  // namespace tarn::test_support
