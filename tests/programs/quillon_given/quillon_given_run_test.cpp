// Runs the program on synthetic occultations made by tools/synth from physics
// and compares the corrected phases with the truth the tool wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.hpp"
#include "tests/support/program_run.hpp"
#include "tests/support/synth_tool.hpp"

namespace {

namespace fs = std::filesystem;
using tarn::test_support::lines_of;
using tarn::test_support::ProgramResult;
using tarn::test_support::slurp;

const std::string program = TARN_BINARY_DIR "/bin/quillon_given";

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qg_run_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Runs the program with args in the test folder; its exit status.
  int run(const std::vector<std::string>& args) {
    last_ = tarn::test_support::run_program(program, args, {.dir = dir_.string()});
    return last_.status;
  }
  // Standard output and error of the last run.
  const std::string& out() const { return last_.out; }
  const std::string& err() const { return last_.err; }
  bool link_geoid() {
    for (const char* n : {"egm96.dat", "corrcoef.dat"}) {
      const fs::path src = fs::path(TARN_GEOID_DIR) / n;
      if (!fs::exists(src)) return false;
      fs::create_symlink(fs::absolute(src), dir_ / n);
    }
    return true;
  }
  // Makes in.txt and truth.txt with the synthetic-occultation tool.
  void synth(std::vector<std::string> options) {
    options.insert(options.end(), {"--output", "in.txt", "--truth", "truth.txt"});
    last_ = tarn::test_support::run_synth_tool(options, dir_.string());
    ASSERT_EQ(last_.status, 0) << err();
  }
  fs::path dir_;
  ProgramResult last_;
};

struct Synthetic {
  const char* direction;
  const char* bits;
  int lag;
  int seed;
};

// Corrected phases equal the truth without artefacts: exactly in the
// closed-loop part, and in the open-loop part up to the one constant that the
// join cannot know, the true step of (phase - model) at the junction.
TEST_F(Run, CorrectsSyntheticOccultations) {
  const Synthetic kinds[] = {{"setting", "estimated", 0, 21}, {"rising", "estimated", 0, 22},
                             {"setting", "supplied", -6, 23}, {"rising", "supplied", -6, 24},
                             {"setting", "supplied", 4, 25},  {"rising", "supplied", 9, 26},
                             {"setting", "estimated", 0, 27}};
  {
    for (const auto& k : kinds) {
      const int seed = k.seed;
      const std::string what =
          std::string(k.direction) + " " + k.bits + " lag " + std::to_string(k.lag) + " seed " + std::to_string(seed);
      synth({"--rate", "50", "--length", "20", "--seed", std::to_string(seed), "--direction", k.direction, "--bits",
             k.bits, "--lag", std::to_string(k.lag)});
      // No geoid files here: the run warns about them (status 1) and goes on.
      ASSERT_EQ(run({"in.txt", "-o", "out.txt"}), 1) << what << err();
      const auto truth = lines_of(slurp(dir_ / "truth.txt"));
      const auto output = lines_of(slurp(dir_ / "out.txt"));
      ASSERT_EQ(output.size(), truth.size()) << what;
      const int ol_dir = k.direction == std::string("setting") ? -1 : 1;
      const std::size_t n = truth.size();
      std::vector<int> open(n);
      std::vector<double> t1(n), t2(n), lm(n), c1(n), c2(n), m(n);
      for (std::size_t i = 0; i < n; ++i) {
        int idx = 0;
        std::istringstream(truth[i]) >> idx >> open[i] >> t1[i] >> t2[i] >> lm[i];
        ASSERT_EQ(output[i].size(), 62u);
        std::istringstream(output[i]) >> c1[i] >> c2[i] >> m[i];
        ASSERT_EQ(m[i], lm[i]);
      }
      std::size_t first = n, last = 0;
      for (std::size_t i = 0; i < n; ++i)
        if (open[i]) {
          if (first == n) first = i;
          last = i;
        }
      ASSERT_LT(first, n);
      const std::size_t a = ol_dir == -1 ? first - 1 : last + 1, b = ol_dir == -1 ? first : last;
      const double j1 = (t1[a] - lm[a]) - (t1[b] - lm[b]);
      const double j2 = (t2[a] - lm[a]) - (t2[b] - lm[b]);
      int bad = 0;
      for (std::size_t i = 0; i < n && bad < 5; ++i) {
        const double e1 = t1[i] + (open[i] ? j1 : 0.0), e2 = t2[i] + (open[i] ? j2 : 0.0);
        if (std::fabs(c1[i] - e1) > 1e-6 || std::fabs(c2[i] - e2) > 1e-6) {
          ++bad;
          ADD_FAILURE() << what << ": sample " << i + 1 << " L1 " << c1[i] - e1 << " L2 " << c2[i] - e2;
        }
      }
    }
  }
}

TEST_F(Run, BundledSampleProgressLinesAndStatus) {
  ASSERT_TRUE(link_geoid()) << "geoid files not found in " TARN_GEOID_DIR;
  const std::string sample = TARN_SOURCE_DIR "/data/sample_quillon_given.txt";
  ASSERT_EQ(run({"-o", "out.txt", sample}), 0) << err();
  const auto l = lines_of(out());
  ASSERT_EQ(l.size(), 5u) << out();
  EXPECT_EQ(l[0], "INFO (from QuillonCheck):  Reading file " + sample);
  EXPECT_EQ(l[1], " Nrec== 3000");
  EXPECT_EQ(l[2].rfind(" lat== ", 0), 0u) << l[2];
  EXPECT_NE(l[2].find(" lon== "), std::string::npos) << l[2];
  EXPECT_NE(l[2].find(" mon== 7 1.03645293"), std::string::npos) << l[2];
  EXPECT_EQ(l[3], " -1.62197019 -2.67437841 1.03645293 Before");
  EXPECT_EQ(l[4], "");  // the final bare message
  EXPECT_EQ(lines_of(slurp(dir_ / "out.txt")).size(), 3000u);
}

// A geoid file name that is a folder (here one in the build tree, on a disk
// file system): the run warns that it cannot read it, goes on without the
// undulation, which it does not need, and writes the same output.
TEST_F(Run, GeoidFileThatIsAFolder) {
  const std::string sample = TARN_SOURCE_DIR "/data/sample_quillon_given.txt";
  ASSERT_TRUE(link_geoid()) << "geoid files not found in " TARN_GEOID_DIR;
  ASSERT_EQ(run({sample, "-o", "with_geoid.txt"}), 0) << err();
  const fs::path folder = fs::path(TARN_BINARY_DIR) / ("geoid_folder_run_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  fs::remove(dir_ / "egm96.dat");
  fs::create_directory(dir_ / "data");
  fs::create_directory_symlink(folder, dir_ / "data" / "egm96.dat");
  fs::rename(dir_ / "corrcoef.dat", dir_ / "data" / "corrcoef.dat");
  const int status = run({sample, "-o", "out.txt"});
  fs::remove_all(folder);
  EXPECT_EQ(status, 1) << err();
  EXPECT_EQ(err(), "");
  EXPECT_NE(out().find("WARNING (from QuillonCheck):  Cannot read GEOPOT_COEF = data/egm96.dat ... will return "
                       "missing HMSL\n"),
            std::string::npos)
      << out();
  EXPECT_EQ(slurp(dir_ / "out.txt"), slurp(dir_ / "with_geoid.txt"));
}

// Statuses of whole runs: refused input, missing names, missing model phases,
// values that do not fit the output.
TEST_F(Run, ExitStatuses) {
  synth({"--rate", "50", "--length", "6", "--seed", "5"});
  const auto lines = lines_of(slurp(dir_ / "in.txt"));
  auto write_input = [&](const std::string& header, const std::vector<std::string>& recs) {
    std::vector<std::string> file{header};
    file.insert(file.end(), recs.begin(), recs.end());
    tarn::test_support::write_lines(dir_ / "edited.txt", file);
  };
  std::vector<std::string> recs(lines.begin() + 1, lines.end());

  // Refused headers: fatal message, status 3, no output file.
  const std::string refused[][2] = {
      {"1 -1 1575420000.0 1227600000.0", "an occultation needs at least 2"},
      {"300 2 1575420000.0 1227600000.0", "Open-loop side 2 in the input header"},
      {"300 -1 0 1227600000.0", "L1 frequency 0 Hz"},
  };
  for (const auto& r : refused) {
    write_input(r[0], recs);
    EXPECT_EQ(run({"edited.txt", "-o", "out.txt"}), 3) << r[0];
    EXPECT_NE(err().find(r[1]), std::string::npos) << err();
    EXPECT_FALSE(fs::exists(dir_ / "out.txt")) << r[0];
  }
  // No output name: every progress line, then the failure; no output file.
  EXPECT_EQ(run({"in.txt"}), 3);
  EXPECT_NE(out().find(" Before\n"), std::string::npos) << out();
  EXPECT_EQ(err(), "quillon_given: cannot open output file \"\": No such file or directory\n");
  // Missing input name.
  EXPECT_EQ(run({"-o", "out.txt"}), 3);
  EXPECT_EQ(lines_of(out()).at(0), "INFO (from QuillonCheck):  Reading file");
  EXPECT_EQ(err(), "quillon_given: cannot open input file \"\": No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir_ / "out.txt"));

  ASSERT_TRUE(link_geoid()) << "geoid files not found in " TARN_GEOID_DIR;
  // Missing model phases (columns 50-66): left out, written as missing, status 1.
  auto edited = recs;
  edited[40].replace(49, 17, "   -99999000.0000");
  edited[41].replace(49, 17, "   -99999000.0000");
  write_input(lines[0], edited);
  EXPECT_EQ(run({"edited.txt", "-o", "out.txt"}), 1) << err();
  EXPECT_NE(out().find("2 of 300 samples have no valid model phase"), std::string::npos) << out();
  auto o = lines_of(slurp(dir_ / "out.txt"));
  EXPECT_EQ(o.at(40), "  -99999000.00000000   -99999000.00000000   -99999000.00000000");
  // A model phase too large for the output field: asterisks, status 2.
  edited = recs;
  edited[7].replace(49, 17, "           1.E12 ");
  write_input(lines[0], edited);
  EXPECT_EQ(run({"edited.txt", "-o", "out.txt"}), 2) << err();
  EXPECT_NE(err().find("the first is in line 8 (sample 8)"), std::string::npos) << err();
  o = lines_of(slurp(dir_ / "out.txt"));
  EXPECT_EQ(o.at(7).substr(42), std::string(20, '*'));
}

}  // namespace
