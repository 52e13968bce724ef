// Time a whole quillon_given run spends on what comes before the end of the
// input header: a prefix of 8, 16, 32 and 64 MiB of blanks before a valid
// 50-record input, and a record count written as that many digits (refused
// as out of range). Counters per size:
//   seconds          wall time of the fastest of three runs;
//   ms_per_MiB       the same above a run without the prefix (or with a
//                    20-digit count), divided by the MiB added: flat when
//                    each byte of the header costs the same however many
//                    come before it.
// Not run by CI: the inputs take up to 64 MiB each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "tests/support/bench_common.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path work = fs::temp_directory_path() / ("header_bench_" + std::to_string(::getpid()));
constexpr std::size_t mib = std::size_t{1} << 20;

// The header line and the first 50 records of the bundled sample, the count
// made 50.
std::string fifty_records() {
  std::ifstream in(TARN_SOURCE_DIR "/data/sample_quillon_given.txt");
  std::string line, text;
  std::getline(in, line);
  std::istringstream header(line);
  std::string count;
  header >> count;
  text = "50" + line.substr(line.find(count) + count.size()) + "\n";
  for (int i = 0; i < 50 && std::getline(in, line); ++i) text += line + "\n";
  return text;
}

// The input of `kind` ("blanks" or "digits") with a prefix of `bytes`,
// written on first use.
std::string input_file(const std::string& kind, std::size_t bytes) {
  static std::map<std::pair<std::string, std::size_t>, std::string> files;
  auto& path = files[{kind, bytes}];
  if (path.empty()) {
    fs::create_directories(work);
    path = (work / (kind + "_" + std::to_string(bytes) + ".txt")).string();
    std::ofstream out(path, std::ios::binary);
    if (kind == "blanks") {
      out << std::string(bytes, ' ') << fifty_records();
    } else {
      out << std::string(std::max<std::size_t>(bytes, 20), '9') << " -1 1575420000.0 1227600000.0\n";
    }
    if (!out) std::abort();
  }
  return path;
}

double fastest_run(const std::string& input, int runs, int expected_status) {
  const std::string out = (work / "out.txt").string();
  double best = 0.0;
  for (int k = 0; k < runs; ++k) {
    // Captured: the refusal line of the digits input is not shown.
    const tarn::bench::ProgramResult r = tarn::test_support::run_program(
        TARN_BINARY_DIR "/bin/quillon_given", {input, "-o", out}, {.dir = TARN_BINARY_DIR, .capture = true});
    if (r.status != expected_status && !(expected_status == 0 && r.status == 1)) return -1.0;
    best = k == 0 ? r.seconds : std::min(best, r.seconds);
  }
  return best;
}

void prefix_sizes(benchmark::State& state, const std::string& kind) {
  const int expected_status = kind == "blanks" ? 0 : 3;
  static std::map<std::string, double> reference;
  if (!reference.contains(kind)) reference[kind] = fastest_run(input_file(kind, 0), 5, expected_status);
  const auto bytes = static_cast<std::size_t>(state.range(0)) * mib;
  const std::string in = input_file(kind, bytes);
  double fastest = 0.0;
  bool first = true;
  for (auto _ : state) {
    const double s = fastest_run(in, 1, expected_status);
    if (s < 0.0 || reference[kind] < 0.0) {
      state.SkipWithError(("quillon_given did not end as expected on the " + kind + " input").c_str());
      return;
    }
    state.SetIterationTime(s);
    fastest = first ? s : std::min(fastest, s);
    first = false;
  }
  state.counters["seconds"] = fastest;
  state.counters["ms_per_MiB"] = (fastest - reference[kind]) * 1e3 / static_cast<double>(state.range(0));
}

void four_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void BM_BlankPrefix(benchmark::State& state) { prefix_sizes(state, "blanks"); }
BENCHMARK(BM_BlankPrefix)->Apply(four_sizes);

void BM_DigitsCount(benchmark::State& state) { prefix_sizes(state, "digits"); }
BENCHMARK(BM_DigitsCount)->Apply(four_sizes);

}  // namespace

int main(int argc, char** argv) { return tarn::bench::run_benchmarks(argc, argv, work); }
