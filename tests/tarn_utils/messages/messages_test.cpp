/*
 * Tests the message service by running each call sequence in a child process and comparing its
 * standard output, standard error and exit status with the expected text. The run mode, taken from
 * TARN_MSG_MODE, decides which levels are shown. The label is built from program, routine and
 * added info. Texts have their escapes expanded and are cut to length. The exit status records the
 * worst severity, and a log file set by message_set_logfile takes lines the terminal would
 * otherwise get.
 */
#include "tarn_utils/messages/messages.hpp"

#include "tests/support/child_process.hpp"
#include "tests/support/files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarn {
namespace {

using test_support::ChildResult;
using test_support::slurp;

// Output of one "process": body runs in a child with the given mode and ends
// with the message service's exit status.
template <class F>
ChildResult run_child(const char* mode, F body) {
  // Each body gets its own process, so a fatal end or exit does not end the test runner, and a
  // label, log file or status set in one case cannot leak into the next.
  return test_support::run_in_child(body, mode, true);
}

// One row of the level table: the mode to set, the level passed to message, and the exact stdout,
// stderr and exit status the child must produce.
struct LevelCase {
  const char* mode;  // TARN_MSG_MODE, nullptr for unset
  // A raw integer rather than only the named levels, so values with no action (5, 17, -1) can be
  // passed too.
  std::int32_t level;
  const char* out;
  const char* err;
  int status;
};

TEST(Message, EveryLevelInEveryModeOnTheTerminal) {
  // The mode rows show that matching is case-sensitive and ignores trailing blanks but not leading
  // ones: "quietmode" and " QuietMode" behave as normal mode, while "QuietMode  " is quiet. For
  // example, a warning in normal mode writes a blank line and then the labelled line to stdout,
  // and leaves status 1.
  const LevelCase cases[] = {
      // normal mode (unset, empty, other spellings)
      {nullptr, msg_text, "   hello\n", "", 0},
      {nullptr, msg_info, "INFO (from QuillonCheck):  hello\n", "", 0},
      {nullptr, msg_warn, " \nWARNING (from QuillonCheck):  hello\n", "", 1},
      {nullptr, msg_diag, "", "", 0},
      {nullptr, msg_error, "", " \nERROR (from QuillonCheck):  hello\n", 2},
      {nullptr, msg_bare, "hello\n", "", 0},
      {"", msg_info, "INFO (from QuillonCheck):  hello\n", "", 0},
      {"quietmode", msg_info, "INFO (from QuillonCheck):  hello\n", "", 0},
      {" QuietMode", msg_info, "INFO (from QuillonCheck):  hello\n", "", 0},
      {"NormalMode", msg_diag, "", "", 0},
      // quiet mode: only errors are shown, the status still rises
      {"QuietMode", msg_text, "", "", 0},
      {"QuietMode", msg_info, "", "", 0},
      {"QuietMode", msg_warn, "", "", 1},
      {"QuietMode", msg_bare, "", "", 0},
      {"QuietMode  ", msg_warn, "", "", 1},
      {"QuietMode", msg_error, "", " \nERROR (from QuillonCheck):  hello\n", 2},
      // verbose mode adds the diagnostics
      {"VerboseMode", msg_diag, "... (from QuillonCheck):  hello\n", "", 0},
      {"VerboseMode", msg_info, "INFO (from QuillonCheck):  hello\n", "", 0},
      // levels without action
      {nullptr, 5, "", "", 0},
      {nullptr, 17, "", "", 0},
      {nullptr, -1, "", "", 0},
  };
  for (const auto& c : cases) {
    const auto r = run_child(c.mode, [&] {
      message_set_routine("QuillonCheck");
      message(c.level, "hello");
    });
    // The loop shares one test name, so the trace names the mode and level of a failing row.
    SCOPED_TRACE(std::string("mode=") + (c.mode ? c.mode : "(unset)") + " level=" + std::to_string(c.level));
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

// Mode does not matter here: a fatal message always goes to stderr between blank lines, and the
// child exits with status 3.
TEST(Message, FatalEndsTheProcessWithStatusThreeInEveryMode) {
  for (const char* mode : {"QuietMode", "NormalMode", "VerboseMode"}) {
    const auto r = run_child(mode, [] {
      message(msg_info, "before");
      message(msg_fatal, "broken");
      message(msg_info, "never");
    });
    SCOPED_TRACE(mode);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, " \nFATAL ERROR:  broken\n \n");
    // Text passed after the fatal call never reaches stdout, so the process must end inside that
    // call.
    EXPECT_EQ(r.out.find("never"), std::string::npos);
    // Output written before the fatal message is not lost.
    if (std::string(mode) != "QuietMode") {
      EXPECT_EQ(r.out, "INFO:  before\n");
    }
  }
}

TEST(Message, FatalRoutineReportsAsAFatalMessageAndEndsTheProcess) {
  const std::string log = ::testing::TempDir() + "/messages_fatal_test.log";
  struct Case {
    const char* mode;
    bool to_log;
  } cases[] = {
      {"QuietMode", false}, {"NormalMode", false}, {"VerboseMode", false}, {"QuietMode", true}, {"NormalMode", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.to_log ? " with log file" : ""));
    // The same log path is reused for every case, so it is removed first to keep one case's lines
    // out of the next.
    std::filesystem::remove(log);
    const auto r = run_child(c.mode, [&] {
      if (c.to_log) messages::message_set_logfile(log);
      message_set_routine("QuillonCheck");
      message(msg_warn, "first");
      // The C++ literal passes a backslash and an n. On the terminal this becomes a line break
      // followed by a blank; in the log it becomes two blanks, as the expected strings show.
      fatal("broken\\nsecond line");
      message(msg_info, "never");
    });
    EXPECT_EQ(r.status, 3);
    // With a log set, stderr stays empty and each log line starts with " TARN ". The warning line
    // is missing in quiet mode, but the fatal line is always there.
    if (c.to_log) {
      EXPECT_EQ(r.err, "");
      const std::string warn = std::string(c.mode) == "QuietMode" ? "" : " TARN WARNING (from QuillonCheck):  first\n";
      EXPECT_EQ(slurp(log), warn + " TARN FATAL ERROR (from QuillonCheck):  broken  second line\n");
    } else {
      EXPECT_EQ(r.err, " \nFATAL ERROR (from QuillonCheck):  broken\n second line\n \n");
      EXPECT_EQ(r.out.find("never"), std::string::npos);
    }
  }
}

TEST(Message, TerminalLinesKeepTheirOrderWhenBothStreamsShareOneFile) {
  const auto r = run_child(nullptr, [] {
    ::dup2(1, 2);  // standard error into the file of standard output
    message(msg_info, "a");
    message(msg_error, "b");
    message(msg_warn, "c");
    message(msg_text, "d");
    message(msg_error, "e");
    message(msg_bare, "f");
    fatal("g");
  });
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "INFO:  a\n \nERROR:  b\n \nWARNING:  c\n   d\n \nERROR:  e\nf\n \nFATAL ERROR:  g\n \n");
}

// The program and routine follow "from" and are joined by a slash; the added info follows a slash,
// or stands alone in parentheses without "from".
TEST(Message, LabelPrefixCombinations) {
  struct Case {
    const char *program, *routine, *addinfo, *line;
  } cases[] = {
      {"", "", "", "INFO:  t"},
      {"", "", "A", "INFO (A):  t"},
      {"", "R", "", "INFO (from R):  t"},
      {"", "R", "A", "INFO (from R/A):  t"},
      {"P", "", "", "INFO (from P):  t"},
      {"P", "", "A", "INFO (from P/A):  t"},
      {"P", "R", "", "INFO (from P/R):  t"},
      {"P", "R", "A", "INFO (from P/R/A):  t"},
      {"", "  R  ", "", "INFO (from   R):  t"},  // leading blanks stay, trailing ones go
  };
  for (const auto& c : cases) {
    const auto r = run_child(nullptr, [&] {
      messages::msg_program = c.program;
      message_set_routine(c.routine);
      messages::msg_addinfo = c.addinfo;
      message(msg_info, "t");
    });
    EXPECT_EQ(r.out, std::string(c.line) + "\n");
  }
}

TEST(Message, BlankTextsAndLabelReplacement) {
  const auto r = run_child(nullptr, [] {
    message(msg_bare, " ");
    message(msg_text, "");
    message(msg_info, "   ");
    message_set_routine("First");
    message(msg_info, "a");
    message_set_routine("Second");
    message(msg_info, "b");
    message_set_routine(" ");
    message(msg_info, "c");
  });
  // A bare single blank gives an empty line and an empty text gives three blanks. A routine of
  // only blanks removes the label again, as the last line shows.
  EXPECT_EQ(r.out, "\n   \nINFO:  \nINFO (from First):  a\nINFO (from Second):  b\nINFO:  c\n");
}

// Each expanded escape is followed by one blank. For example, "x\\ty" becomes x, a tab, a blank,
// then y.
TEST(Message, EscapeSequencesOnTheTerminal) {
  struct Case {
    const char* text;
    const char* out;
  } cases[] = {
      {"a\\nb", "INFO:  a\n b\n"},
      {"end\\n", "INFO:  end\n\n"},
      {"x\\ty", "INFO:  x\t y\n"},
      {"q\\'s\\\"", "INFO:  q' s\"\n"},
      {"back\\\\slash", "INFO:  back\\ slash\n"},
      // "\n" is handled before "\\": backslash, backslash, n shows one backslash and a line feed
      {"a\\\\nb", "INFO:  a\\\n b\n"},
      {"bell\\a\\b", "INFO:  bell\a \b\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_child(nullptr, [&] { message(msg_info, c.text); });
    EXPECT_EQ(r.out, c.out) << c.text;
  }
}

// 2500 characters in; only the first 2000 are written, followed by the line feed.
TEST(Message, LongTextsAreCutTo2000Characters) {
  const std::string text(2500, 'x');
  const auto r = run_child(nullptr, [&] { message(msg_bare, text); });
  EXPECT_EQ(r.out, std::string(2000, 'x') + "\n");
}

// The status preset to 2 is cleared by the first message, so info, warning, info ends at 1. The
// second child shows that a later warning does not lower an earlier error's 2.
TEST(Message, StatusIsWorstSeverityAndResetAtFirstMessage) {
  const auto r = run_child(nullptr, [] {
    messages::msg_exit_status = 2;  // lost at the first message
    message(msg_info, "start");
    message(msg_warn, "w");
    message(msg_info, "i");
  });
  EXPECT_EQ(r.status, 1);
  const auto r2 = run_child(nullptr, [] {
    message(msg_error, "e");
    message(msg_warn, "w");
  });
  EXPECT_EQ(r2.status, 2);
}

// The log follows the same mode filter as the terminal, except that info lines are logged even in
// quiet mode. Escapes are turned into blanks or dropped, level 7 writes nothing, and the terminal
// stays silent throughout.
TEST(Message, LogFileTakesEveryLineWithItsOwnEscapes) {
  const std::string log = ::testing::TempDir() + "/messages_test.log";
  for (const char* mode : {"QuietMode", "NormalMode", "VerboseMode"}) {
    std::filesystem::remove(log);
    const auto r = run_child(mode, [&] {
      messages::message_set_logfile(log);
      message_set_routine("QuillonCheck");
      message(msg_text, "text");
      message(msg_info, "info\\n");
      message(msg_warn, "warn\\tx");
      message(msg_diag, "diag");
      message(msg_error, "error");
      message(msg_bare, "bare");
      message(7, "nothing");
      message(msg_fatal, "fatal");
    });
    SCOPED_TRACE(mode);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 3);
    const std::string m = mode;
    std::string expect;
    if (m != "QuietMode") expect += " TARN    text\n";
    expect += " TARN INFO (from QuillonCheck):  info\n";  // in every mode
    if (m != "QuietMode") expect += " TARN WARNING (from QuillonCheck):  warn  x\n";
    if (m == "VerboseMode") expect += " TARN ... (from QuillonCheck):  diag\n";
    expect += " TARN ERROR (from QuillonCheck):  error\n";
    if (m != "QuietMode") expect += " TARN bare\n";
    expect += " TARN FATAL ERROR (from QuillonCheck):  fatal\n";
    EXPECT_EQ(slurp(log), expect);
  }
}

// Setting the log file creates it even when the level writes nothing. In the second child, the
// line after the switch back goes to stdout and not to the log.
TEST(Message, LogFileIsCreatedEvenForALevelWithoutActionAndAppended) {
  const std::string log = ::testing::TempDir() + "/messages_test2.log";
  std::filesystem::remove(log);
  auto r = run_child(nullptr, [&] {
    messages::message_set_logfile(log);
    message(5, "x");
  });
  EXPECT_TRUE(std::filesystem::exists(log));
  EXPECT_EQ(slurp(log), "");
  r = run_child(nullptr, [&] {
    messages::message_set_logfile(log);
    message(msg_info, "one");
    messages::message_set_logfile(" " + log);  // a leading blank: back to the terminal
    message(msg_info, "two");
  });
  EXPECT_EQ(slurp(log), " TARN INFO:  one\n");
  EXPECT_EQ(r.out, "INFO:  two\n");
}

// A log in a missing folder must end the child with a non-zero status and name the path on stderr.
TEST(Message, UnwritableLogFileStopsWithNonZeroStatus) {
  const auto r = run_child(nullptr, [] {
    messages::message_set_logfile("/nonexistent-folder/x.log");
    message(msg_info, "x");
  });
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("/nonexistent-folder/x.log"), std::string::npos);
}

// /dev/full opens but refuses writes, so both the open failure and the write failure are covered.
// Stdout written before the switch survives, and the message after the failure is never written.
TEST(Message, LogFileThatCannotBeWrittenStopsWithOneLineOnStandardError) {
  // The log cannot be opened (no such folder) or takes no bytes (a full device).
  for (const char* log : {"/nonexistent-folder/x.log", "/dev/full"}) {
    SCOPED_TRACE(log);
    const auto r = run_child(nullptr, [&] {
      message(msg_bare, "before");
      messages::message_set_logfile(log);
      message(msg_info, "x");
      message(msg_info, "never");
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "before\n");
    EXPECT_EQ(r.err, std::string("FATAL ERROR: cannot write the message log file ") + log + "\n");
  }
}

TEST(Message, Version) {
  // Preset to -1 so that an output the call leaves unwritten would show up in the checks.
  std::int32_t a = -1, b = -1, c = -1, d = -1;
  messages::message_get_tarnversion(a, b, c, d);
  EXPECT_EQ(a, 9);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(d, 0);
}

}  // namespace
}  // namespace tarn
