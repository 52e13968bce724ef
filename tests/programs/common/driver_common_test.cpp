#include "programs/common/driver_common.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tarn_utils/messages/messages.hpp"

namespace tarn::driver {
namespace {

namespace fs = std::filesystem;

// What a child process wrote and how it ended.
using test_support::ChildResult;

using test_support::slurp;

// Runs fn in a child process with standard output and error in files.
ChildResult in_child(const std::function<void()>& fn) { return test_support::run_in_child(fn); }

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("drv_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    set_program_name("quillon_given");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const std::string& name, const std::string& contents) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << contents;
    return p.string();
  }
  fs::path dir_;
};

// A 159-column record from its fields (already formatted).
std::string record(const std::string& t, const std::string& l1, const std::string& l2, const std::string& lm,
                   const std::string& pos, const std::string& flag_month) {
  return t + l1 + l2 + lm + pos + flag_month + "\n";
}

TEST(CommandLine, ArgumentLists) {
  struct Case {
    std::vector<std::string_view> args;
    std::string in, out;
  } cases[] = {
      {{"in.txt", "-o", "out.txt"}, "in.txt", "out.txt"},
      {{"-o", "out.txt", "in.txt"}, "in.txt", "out.txt"},
      {{"-O", "out.txt", "in.txt"}, "in.txt", "out.txt"},
      {{"-x", "in.txt"}, "in.txt", ""},
      {{"a.txt", "b.txt"}, "b.txt", ""},
      {{"in.txt", "-o"}, "in.txt", ""},
      {{"-o", "a", "-o", "b", "in"}, "in", "b"},
      {{"-o", "-weird", "in"}, "in", "-weird"},
      {{"in", ""}, "", ""},
      {{"-o ", "out", "in"}, "in", "out"},
      {{"-oo", "in"}, "in", ""},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    const CommandLine cl = scan_command_line(c.args);
    EXPECT_EQ(cl.infile, c.in);
    EXPECT_EQ(cl.outfile, c.out);
  }
  // Long names are kept whole.
  const std::string long_name(300, 'x');
  const std::string long_out = long_name + "y";
  const std::vector<std::string_view> args = {long_name, "-o", long_out};
  const CommandLine cl = scan_command_line(args);
  EXPECT_EQ(cl.infile.size(), 300u);
  EXPECT_EQ(cl.outfile, long_name + "y");
}

TEST_F(Driver, ReadsHeaderAndRecords) {
  const std::string pos6 = "   -29457.51484  5718064.10263  4328151.82570 25561442.45996 -1063982.97561 -7341288.98385";
  std::string text = "3, -1\n 1575420000.0 1.2276D9 extra words\n";
  // Implied decimals, decimal points, exponents, blanks inside fields.
  text += record("1000.0065070839", "      -1.62272928", "          1234567", "       1.5E+02   ", pos6, "7 7");
  text += record("      123456789", "   12 345.6780000", "                 ", "             -1.0", pos6, "312");
  text += std::string("1000.5") + "\n";  // short line: the rest reads as 0
  text += "ignored line beyond the records\n";
  InputFile in(file("in.txt", text));
  Occultation occ;
  occ.header = in.read_header();
  EXPECT_EQ(occ.header.nrec, 3);
  EXPECT_EQ(occ.header.ol_dir, -1);
  EXPECT_EQ(occ.header.f_l1, 1575420000.0);
  EXPECT_EQ(occ.header.f_l2, 1227600000.0);
  in.read_records(given_layout, occ);
  in.close();
  EXPECT_EQ(occ.time(1), 1000.0065070839);
  EXPECT_EQ(occ.phase_l1(1), -1.62272928);
  EXPECT_EQ(occ.phase_l2(1), 0.01234567);
  EXPECT_EQ(occ.phase_lm(1), 150.0);
  EXPECT_EQ(occ.r_leo(1, 1), -29457.51484);
  EXPECT_EQ(occ.r_gns(1, 3), -7341288.98385);
  EXPECT_EQ(occ.lcf(1), 7);
  EXPECT_EQ(occ.mon(1), 7);
  EXPECT_EQ(occ.time(2), 0.0123456789);
  EXPECT_EQ(occ.phase_l1(2), 12345.678);
  EXPECT_EQ(occ.phase_l2(2), 0.0);
  EXPECT_EQ(occ.phase_lm(2), -1.0);
  EXPECT_EQ(occ.lcf(2), 3);
  EXPECT_EQ(occ.mon(2), 12);
  EXPECT_EQ(occ.time(3), 1000.5);
  EXPECT_EQ(occ.phase_l1(3), 0.0);
  EXPECT_EQ(occ.r_gns(3, 2), 0.0);
  EXPECT_EQ(occ.lcf(3), 0);
  EXPECT_EQ(occ.mon(3), 0);
}

TEST_F(Driver, ReadsTheWideLayout) {
  std::string line = "   1.0000000000";
  line += "           100000000";  // 20 columns, 8 implied decimals: 1 m
  line += "                   1";  // 1e-8 m
  line += std::string(20, ' ') + std::string(90, ' ') + "211";
  InputFile in(file("wide.txt", "1 1 1 1\n" + line + "\n"));
  Occultation occ;
  occ.header = in.read_header();
  in.read_records(quillon_layout, occ);
  EXPECT_EQ(line.size(), quillon_layout.line_length());
  EXPECT_EQ(occ.phase_l1(1), 1.0);
  EXPECT_EQ(occ.phase_l2(1), 1e-8);
  EXPECT_EQ(occ.lcf(1), 2);
  EXPECT_EQ(occ.mon(1), 11);
}

// Every input failure: one line on standard error naming the file (and for a
// record its line, columns and field), status 3, nothing on standard output.
TEST_F(Driver, InputFailures) {
  const std::string good = "1000.0000000000" + std::string(144, ' ') + "\n";
  std::string escaped_80;
  for (int k = 0; k < 64; ++k) escaped_80 += "\\x80";
  struct Case {
    const char* name;
    std::string contents;
    std::string err;  // after the file name
  } cases[] = {
      {"h1.txt", "3 -1 x 1\n", ", header line 1, column 6: L1 frequency: 'x' is not a real number"},
      {"h2.txt", "3 -1.5 1 1\n", ", header line 1, column 3: open-loop side: '-1.5' is not an integer"},
      {"h3.txt", "3 -1\n1575420000.0\n", " ends before the header is complete (L2 frequency missing)"},
      {"h4.txt", "", " ends before the header is complete (record count missing)"},
      {"h5.txt", "4000000000 1 1 1\n", ", header line 1: record count 4000000000 is not a 32-bit integer"},
      {"r1.txt", "2 -1 1 1\n" + good + "1000.0200000000  12.3x\n",
       ", line 3, columns 16-32 (L1 phase of record 2): \"  12.3x          \" is not a number"},
      {"r2.txt", "2 -1 1 1\n" + good + std::string(156, ' ') + "x\n",
       ", line 3, columns 157-157 (flag of record 2): \"x\" is not a number"},
      {"r3.txt", "2 -1 1 1\n" + good + "      nan\n",
       ", line 3, columns 1-15 (time of record 2): \"      nan      \" is not a number"},
      {"r4.txt", "3 -1 1 1\n" + good + good, " ends after 2 of 3 records (line 4 missing)"},
      // A huge count is refused before any array is sized from it.
      {"r5.txt", "2000000000 -1 1 1\n" + good + good, " ends after 2 of 2000000000 records (line 4 missing)"},
      // Numbers beyond the range of their type.
      {"o1.txt", "3 -1 1e999 1\n", ", header line 1, column 6: L1 frequency: '1e999' is out of range"},
      {"o2.txt", "99999999999999999999 -1 1 1\n",
       ", header line 1, column 1: record count: '99999999999999999999' is out of range"},
      {"o3.txt", "2 -1 1 1\n" + good + "          1e999\n",
       ", line 3, columns 1-15 (time of record 2): \"          1e999\" is out of range"},
      {"o4.txt", "2 -1 1 1\n" + good + "1000.0200000000 -1.5D+400\n",
       ", line 3, columns 16-32 (L1 phase of record 2): \" -1.5D+400       \" is out of range"},
      // Bytes that do not print are shown escaped; valid UTF-8 stays.
      {"e1.txt", "3\t-1\x1b[2J 1 1\n", ", header line 1, column 3: open-loop side: '-1\\x1B[2J' is not an integer"},
      {"e2.txt", std::string("3 -1 1\0 1\n", 10),
       ", header line 1, column 6: L1 frequency: '1\\x00' is not a real number"},
      {"e3.txt", "3 -1 1 1.5e9\xFF\r\n", ", header line 1, column 8: L2 frequency: '1.5e9\\xFF' is not a real number"},
      {"e4.txt", "3 -1 1 fr\xC3\xA9quence\n",
       ", header line 1, column 8: L2 frequency: 'fr\xC3\xA9quence' is not a real number"},
      {"e5.txt", "2 -1 1 1\n" + good + "1000.02\x01\n",
       ", line 3, columns 1-15 (time of record 2): \"1000.02\\x01       \" is not a number"},
      // A long value of bytes that start no character is shown escaped, cut
      // after 64 of them.
      {"e6.txt", "3 -1 1 " + std::string(70, '\x80') + "\n",
       ", header line 1, column 8: L2 frequency: '" + escaped_80 + "...' is not a real number"},
  };
  for (const auto& c : cases) {
    const std::string path = file(c.name, c.contents);
    const ChildResult r = in_child([&] {
      InputFile in(path);
      Occultation occ;
      occ.header = in.read_header();
      in.read_records(given_layout, occ);
    });
    EXPECT_EQ(r.status, 3) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "quillon_given: input file \"" + path + "\"" + c.err + "\n") << c.name;
  }
  const std::string missing = (dir_ / "nope.txt").string();
  const ChildResult r = in_child([&] { InputFile in(missing); });
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "quillon_given: cannot open input file \"" + missing + "\": No such file or directory\n");
  // A name with a line end and a DEL in it still gives one line.
  const std::string odd = (dir_ / "no\nsuch\x7f.txt").string();
  const ChildResult o = in_child([&] { InputFile in(odd); });
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.err, "quillon_given: cannot open input file \"" + dir_.string() +
                       "/no\\x0Asuch\\x7F.txt\": No such file or directory\n");
}

// Input names that are no regular file: a folder, a device of endless zero
// bytes, a FIFO whose writer never stops. Each either reads what the header
// announces or fails with one line naming the file, never by running out of
// memory.
TEST_F(Driver, InputThatIsNoRegularFile) {
  auto read_all = [](const std::string& path) {
    test_support::bound_child();
    InputFile in(path);
    Occultation occ;
    occ.header = in.read_header();
    in.read_records(given_layout, occ);
    in.close();
    std::printf("%d %.17g %.17g\n", occ.header.nrec, occ.time(1), occ.time(occ.header.nrec));
  };
  const ChildResult folder = in_child([&] { read_all(dir_.string()); });
  EXPECT_EQ(folder.status, 3);
  EXPECT_EQ(folder.err, "quillon_given: cannot read input file \"" + dir_.string() + "\": Is a directory\n");

  struct stat st {};
  if (::stat("/dev/zero", &st) == 0 && S_ISCHR(st.st_mode)) {
    // The first value is refused as soon as it cannot be a number; it is
    // shown cut after 64 bytes.
    std::string zeros;
    for (int k = 0; k < 64; ++k) zeros += "\\x00";
    const ChildResult zero = in_child([&] { read_all("/dev/zero"); });
    EXPECT_EQ(zero.status, 3);
    EXPECT_EQ(zero.err, "quillon_given: input file \"/dev/zero\", header line 1, column 1: record count: '" + zeros +
                            "...' is not an integer\n");
  }

  // A writer that sends the header, three records and then further lines
  // for ever: reading stops after the third record.
  const std::string fifo = (dir_ / "in.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const ChildResult endless = in_child([&] {
    if (::fork() == 0) {
      std::FILE* w = std::fopen(fifo.c_str(), "w");
      std::fputs("3 -1 1575420000.0 1227600000.0\n1000.0000000000\n1000.0200000000\n1000.0400000000\n", w);
      while (std::fputs("9999.0000000000\n", w) >= 0) {
      }
      ::_exit(0);
    }
    read_all(fifo);
  });
  EXPECT_EQ(endless.status, 0) << endless.err;
  EXPECT_EQ(endless.out, "3 1000 1000.04\n");
  EXPECT_EQ(endless.err, "");
}

// What a header parse ends with, as one line: the four values, where the
// records begin and their line number, or the failure line and status.
std::string header_outcome(const std::function<bool(HeaderParser&)>& feed) {
  const ChildResult r = in_child([&] {
    set_program_name("quillon_given");
    HeaderParser parser("in.txt");
    if (!feed(parser)) {
      std::printf("incomplete\n");
      return;
    }
    const InputHeader& h = parser.header();
    std::printf("%d %d %.17g %.17g at %zu line %lld\n", h.nrec, h.ol_dir, h.f_l1, h.f_l2, parser.position(),
                static_cast<long long>(parser.line()));
  });
  return std::to_string(r.status) + " " + r.out + r.err;
}

// The header reads the same whether the file arrives whole or a byte at a
// time (as from a pipe): a value cut by the end of a piece waits for the rest.
TEST(HeaderPieces, ReadTheSameAsTheWholeFile) {
  const std::string cases[] = {
      "3, -1\n 1575420000.0 1.2276D9 extra words\nrecord\n",
      "  \n\t\r\n 100 ,1, 1.57542e+09,1227600000 \n",
      "3 -1 1575420000.0 1227600000.0",  // the file ends with the fourth value
      "3 -1 1575420000.0 1227600000.0 ,",
      "3 -1 " + std::string(401, '0') + "1575420000D0 1227600000.0\n",  // leading zeros are not significant
      "12345678901 1 1 1\n",                                            // not a 32-bit integer
      "3 -1 1e999 1\n",                                                 // out of range
      "3 -1 1,,2\n",                                                    // empty value
      "3 -1 1 1.5e9\xFF\r\n",                                           // a byte no number holds
      "3 -1\n1575420000.0\n",                                           // the file ends too soon
      "  ",
      "3 " + std::string(100, '9') + " 1 1\n",  // a long value, shown cut
  };
  for (const std::string& text : cases) {
    const std::string whole = header_outcome([&](HeaderParser& p) { return p.step(text, true); });
    const std::string bytes = header_outcome([&](HeaderParser& p) {
      for (std::size_t k = 1; k <= text.size(); ++k) {
        if (p.step(std::string_view(text).substr(0, k), false)) return true;
      }
      return p.step(text, true);
    });
    EXPECT_EQ(bytes, whole) << text;
    EXPECT_EQ(whole.find("incomplete"), std::string::npos) << text;
  }
  EXPECT_EQ(header_outcome([](HeaderParser& p) { return p.step("3, -1\n 1575420000.0 1.2276D9 x\nrecord\n", true); }),
            "0 3 -1 1575420000 1227600000 at 31 line 3\n");
  EXPECT_EQ(header_outcome([](HeaderParser& p) { return p.step("3 -1 " + std::string(401, '0') + "15D8 1\n", true); }),
            "0 3 -1 1500000000 1 at 413 line 2\n");
}

// Each step parses on from where the last one stopped: the text before
// position() is never read again. The test overwrites it with bytes
// that no number holds before every step, and feeds a long run of blanks and
// empty lines, the header and a record count of many digits in small pieces.
TEST(HeaderPieces, StepsNeverReadTheTextBeforeTheirPosition) {
  struct Case {
    std::string text;
    std::string outcome;
  } cases[] = {
      {std::string(1 << 20, ' ') + std::string(1000, '\n') + "\t3, -1\r\n 1575420000.0 1.2276D9 words\nrecord\n",
       "0 3 -1 1575420000 1227600000 at 1049613 line 1003\n"},
      {std::string(1 << 18, '\n') + std::string(1 << 18, '9') + " -1 1 1\n",
       "3 quillon_given: input file \"in.txt\", header line 262145, column 1: record count: '" + std::string(64, '9') +
           "...' is out of range\n"},
  };
  for (const Case& c : cases) {
    const std::string outcome = header_outcome([&](HeaderParser& p) {
      std::string seen;
      for (std::size_t at = 0; at < c.text.size();) {
        const std::size_t piece = std::min<std::size_t>(1000 + at % 7919, c.text.size() - at);
        seen.append(c.text, at, piece);
        at += piece;
        std::fill_n(seen.begin(), p.position(), 'x');
        if (p.step(seen, false)) return true;
        // Everything given was taken in, but for a value still running on.
        if (p.position() < seen.size()) {
          const std::string_view pending = std::string_view(seen).substr(p.position());
          if (pending.find_first_not_of("0123456789+-.eEdD \t\r") != std::string_view::npos) return false;
        }
      }
      std::fill_n(seen.begin(), p.position(), 'x');
      return p.step(seen, true);
    });
    EXPECT_EQ(outcome, c.outcome);
  }
}

// Input the correction cannot handle is refused with a fatal message.
TEST_F(Driver, RefusedInput) {
  struct Case {
    InputHeader h;
    std::string text;
  } cases[] = {
      {{1, -1, 1.5e9, 1.2e9}, "The input file announces 1 record; an occultation needs at least 2"},
      {{0, -1, 1.5e9, 1.2e9}, "The input file announces 0 records; an occultation needs at least 2"},
      {{-3, -1, 1.5e9, 1.2e9}, "The input file announces -3 records; an occultation needs at least 2"},
      {{2, 0, 1.5e9, 1.2e9}, "Open-loop side 0 in the input header; it must be -1 or 1"},
      {{2, 1, 0.0, 1.2e9}, "L1 frequency 0 Hz in the input header; it must be a positive finite number"},
      {{2, 1, 1.5e9, -1.2e9}, "L2 frequency -1.2e+09 Hz in the input header; it must be a positive finite number"},
      {{2, 1, 1.5e9, std::numeric_limits<double>::infinity()},
       "L2 frequency inf Hz in the input header; it must be a positive finite number"},
  };
  for (const auto& c : cases) {
    const ChildResult r = in_child([&] {
      message_set_routine("QuillonCheck");
      check_header(c.h);
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("FATAL ERROR (from QuillonCheck):  " + c.text + "\n"), std::string::npos) << r.err;
  }
  // Equal geometric times: time minus light time of the distance.
  Occultation occ;
  occ.time.allocate({2});
  occ.r_leo.allocate({2, 3}, 0.0);
  occ.r_gns.allocate({2, 3}, 0.0);
  occ.time(1) = 10.0;
  occ.time(2) = 11.0;
  occ.r_gns(2, 1) = 299792458.0;  // one light second away
  const ChildResult r = in_child([&] { check_geometry(occ); });
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("The first two samples have the same geometric time (10 s)"), std::string::npos) << r.err;
  occ.time(2) = 11.5;
  const ChildResult ok = in_child([&] { check_geometry(occ); });
  EXPECT_EQ(ok.status, 0);
  // Geometric times that are no numbers: a distance whose square overflows
  // gives -inf; times at the ends of the double range a spacing of inf.
  struct Geometry {
    double t1, t2, gns1, gns2;  // times (s) and GNSS x (m); everything else at the origin
    std::string text;
  } geometry[] = {
      {10.0, 11.0, 1e200, 0.0,
       "The geometric time of the first sample is not finite (-inf s); the correction cannot take its window from "
       "the spacing of the first two samples"},
      {10.0, 11.0, 0.0, -1e200,
       "The geometric time of the second sample is not finite (-inf s); the correction cannot take its window from "
       "the spacing of the first two samples"},
      {-1e308, 1e308, 0.0, 0.0,
       "The geometric times of the first two samples (-1e+308 and 1e+308 s) lie so far apart that their spacing is "
       "not finite; the correction cannot take its window from it"},
  };
  for (const auto& g : geometry) {
    occ.time(1) = g.t1;
    occ.time(2) = g.t2;
    occ.r_gns(1, 1) = g.gns1;
    occ.r_gns(2, 1) = g.gns2;
    const ChildResult bad = in_child([&] {
      message_set_routine("QuillonCheck");
      check_geometry(occ);
    });
    EXPECT_EQ(bad.status, 3);
    EXPECT_NE(bad.err.find("FATAL ERROR (from QuillonCheck):  " + g.text + "\n"), std::string::npos) << bad.err;
  }
}

TEST(Output, LineFormat) {
  struct Case {
    double a, b, c;
    const char* line;
    int bad;
  } cases[] = {
      {1.5, -2.25, 0.0, "          1.50000000          -2.25000000           0.00000000", 0},
      {1.234567891, -0.000000004, -99999000.0, "          1.23456789          -0.00000000   -99999000.00000000", 0},
      {99999999999.0, -9999999999.0, 1e12, "99999999999.00000000 -9999999999.00000000 ********************", 1},
      {std::nan(""), -99999999999.0, std::numeric_limits<double>::infinity(),
       "******************** ******************** ********************", 3},
  };
  for (const auto& c : cases) {
    char out[output_line_length + 1] = {};
    EXPECT_EQ(format_output_line(c.a, c.b, c.c, out), c.bad);
    EXPECT_EQ(std::string(out, output_line_length), c.line);
  }
}

TEST_F(Driver, OutputFileReplacesAndReportsUnfitValues) {
  const std::string path = file("out.txt", std::string(1000, 'z') + "\n");
  const std::vector<double> l1 = {1.0, 2e11, 3.0}, l2 = {0.5, 0.25, -1e12}, lm = {0.0, 0.0, 0.0};
  const ChildResult r = in_child([&] {
    write_output(path, l1, l2, lm);
    std::exit(msg_exit_status);
  });
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("2 output value(s) do not fit their 20-character field and were written as asterisks; "
                       "the first is in line 2 (sample 2)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(slurp(path),
            "          1.00000000           0.50000000           0.00000000\n"
            "********************           0.25000000           0.00000000\n"
            "          3.00000000 ********************           0.00000000\n");
}

TEST_F(Driver, OutputFailures) {
  const std::vector<double> v = {1.0, 2.0};
  {
    const ChildResult r = in_child([&] { write_output(dir_.string(), v, v, v); });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "quillon_given: cannot open output file \"" + dir_.string() + "\": Is a directory\n");
  }
  {
    const ChildResult r = in_child([&] { write_output("", v, v, v); });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "quillon_given: cannot open output file \"\": No such file or directory\n");
  }
  {
    // A regular file that cannot take all lines (file size limit): the
    // partly written file is removed.
    const std::string path = (dir_ / "partial.txt").string();
    const std::vector<double> many(20000, 1.0);
    const ChildResult r = in_child([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit lim = {100000, 100000};
      ::setrlimit(RLIMIT_FSIZE, &lim);
      write_output(path, many, many, many);
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err,
              "quillon_given: cannot write output file \"" + path + "\": File too large (partial file removed)\n");
    EXPECT_FALSE(fs::exists(path));
  }
  struct stat st {};
  if (::stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode)) {
    const ChildResult r = in_child([&] { write_output("/dev/full", v, v, v); });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "quillon_given: cannot write output file \"/dev/full\": No space left on device\n");
    EXPECT_EQ(::stat("/dev/full", &st), 0) << "a device is never removed";
  }
  if (::stat("/dev/zero", &st) == 0 && S_ISCHR(st.st_mode)) {
    // A device that takes everything, like /dev/null: a sound run.
    const ChildResult r = in_child([&] { write_output("/dev/zero", v, v, v); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
  {
    // A FIFO whose reader goes away before reading: the failure names the
    // file (no silent end by SIGPIPE), and the FIFO stays.
    const std::string fifo = (dir_ / "out.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<double> many(20000, 1.0);  // more than a pipe holds
    const ChildResult r = in_child([&] {
      if (::fork() == 0) {
        ::close(::open(fifo.c_str(), O_RDONLY));
        ::_exit(0);
      }
      write_output(fifo, many, many, many);
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "quillon_given: cannot write output file \"" + fifo + "\": Broken pipe\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
}

TEST(Progress, LinesAndNumbers) {
  const double values[] = {0.1, -99999000.0, 1e-300, 28.54983418054909, -1.62272928, 5e-324};
  for (double v : values) {
    const std::string s = progress_number(v);
    EXPECT_EQ(std::strtod(s.c_str(), nullptr), v) << s;
  }
  EXPECT_EQ(progress_number(-99999000.0), "-99999000");
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  progress_line({"Nrec==", progress_number(std::int64_t{3000})});
  progress_line({progress_number(0.5), "Before"});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), " Nrec== 3000\n 0.5 Before\n");
}

}  // namespace
}  // namespace tarn::driver
