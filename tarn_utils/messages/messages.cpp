// The message service: levels, routine labels, verbosity, log file and exit status.
#include "tarn_utils/messages/messages.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tarn_utils/common/io_units.hpp"
#include "tarn_utils/common/stop_process.hpp"

namespace tarn {

namespace messages {

void message_set_logfile(std::string_view logfile) { msg_logfile = logfile; }

void message_get_tarnversion(std::int32_t& v1, std::int32_t& v2, std::int32_t& v3, std::int32_t& v4) {
  v1 = 9;
  v2 = 0;
  v3 = 0;
  v4 = 0;
}

void reset_for_testing() {
  msg_routine = "";
  msg_program = "";
  msg_addinfo = "";
  msg_logfile = "";
  msg_mode = msg_normal;
  msg_mode_read = false;
  msg_exit_status = 0;
}

}  // namespace messages

namespace {

using namespace messages;

constexpr std::size_t work_length = 2000;

void read_mode() {
  const char* env = std::getenv("TARN_MSG_MODE");
  FixedText<80> value(env != nullptr ? std::string_view(env) : std::string_view());
  const std::string_view v = value.trimmed();
  if (v == "QuietMode") {
    msg_mode = msg_quiet;
  } else if (v == "VerboseMode") {
    msg_mode = msg_verbose;
  } else {
    msg_mode = msg_normal;
  }
  msg_mode_read = true;
  msg_exit_status = 0;
}

std::string label_prefix() {
  const std::string_view p = msg_program.trimmed();
  const std::string_view r = msg_routine.trimmed();
  const std::string_view a = msg_addinfo.trimmed();
  std::string out;
  if (p.empty() && r.empty()) {
    if (a.empty()) return ":";
    // Fixed form: with only the additional label there is no "from".
    out.append(" (").append(a).append("):");
  } else {
    out.append(" (from ");
    bool first = true;
    for (std::string_view part : {p, r, a}) {
      if (part.empty()) continue;
      if (!first) out.push_back('/');
      out.append(part);
      first = false;
    }
    out.append("):");
  }
  if (out.size() > work_length) out.resize(work_length);
  return out;
}

// Replaces the seven two-character escape sequences, in their fixed order.
// On the terminal the first character becomes the control character and the
// second a blank; in the log file both become blanks.
void apply_escapes(std::string& t, bool to_log) {
  static constexpr struct {
    char second;
    char code;
  } table[] = {{'a', 7}, {'b', 8}, {'t', 9}, {'n', 10}, {'\'', 39}, {'"', 34}, {'\\', 92}};
  for (const auto& e : table) {
    // A left-to-right pass finds the same occurrences as repeated searches
    // from the start: a replacement never forms a new sequence before it.
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
      if (t[i] == '\\' && t[i + 1] == e.second) {
        t[i] = to_log ? ' ' : e.code;
        t[i + 1] = ' ';
        ++i;
      }
    }
  }
}

void write_line(std::FILE* f, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
}

[[noreturn]] void end_process() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(msg_exit_status);
}

void raise_status(std::int32_t level) {
  if (level == msg_warn && msg_exit_status < 1) msg_exit_status = 1;
  if (level == msg_error && msg_exit_status < 2) msg_exit_status = 2;
  if (level == msg_fatal && msg_exit_status < 3) msg_exit_status = 3;
}

// The verbosity modes a line is shown in.
enum class Shown {
  always,        // every mode
  from_normal,   // normal and verbose mode
  verbose_only,  // verbose mode
};

bool is_shown(Shown shown) {
  switch (shown) {
    case Shown::always: return msg_mode >= msg_quiet;
    case Shown::from_normal: return msg_mode >= msg_normal;
    case Shown::verbose_only: return msg_mode == msg_verbose;
  }
  return false;
}

// How each level is shown. On the terminal a line is the tag, then for a
// labelled level the label prefix and two blanks, then the text; the log file
// takes the same line after " TARN ", without the blank lines around it.
// Levels not in the table show nothing (a log file is still opened).
struct LevelStyle {
  std::int32_t level;
  std::string_view tag;
  bool labelled;
  bool to_stderr;     // standard error (standard output flushed first), else standard output
  bool blank_before;  // a line " " before it on the terminal
  bool blank_after;   // a line " " after it on the terminal
  Shown on_terminal;
  Shown in_log;
};

constexpr LevelStyle level_styles[] = {
    {msg_text, "   ", false, false, false, false, Shown::from_normal, Shown::from_normal},
    {msg_info, "INFO", true, false, false, false, Shown::from_normal, Shown::always},
    {msg_warn, "WARNING", true, false, true, false, Shown::from_normal, Shown::from_normal},
    {msg_diag, "...", true, false, false, false, Shown::verbose_only, Shown::verbose_only},
    {msg_error, "ERROR", true, true, true, false, Shown::always, Shown::always},
    {msg_fatal, "FATAL ERROR", true, true, true, true, Shown::always, Shown::always},
    {msg_bare, "", false, false, false, false, Shown::from_normal, Shown::from_normal},
};

const LevelStyle* style_of(std::int32_t level) {
  for (const LevelStyle& style : level_styles) {
    if (style.level == level) return &style;
  }
  return nullptr;
}

std::string styled_line(const LevelStyle& style, const std::string& prefix, const std::string& t) {
  std::string line(style.tag);
  if (style.labelled) line.append(prefix).append("  ");
  line.append(t);
  return line;
}

void to_terminal(const LevelStyle* style, const std::string& prefix, const std::string& t) {
  if (style == nullptr || !is_shown(style->on_terminal)) return;
  std::FILE* stream = style->to_stderr ? stderr : stdout;
  if (style->to_stderr) std::fflush(stdout);
  if (style->blank_before) write_line(stream, " ");
  write_line(stream, styled_line(*style, prefix, t));
  if (style->blank_after) write_line(stream, " ");
  if (style->to_stderr) std::fflush(stderr);
}

// The log file cannot take the report: the service ends the process outside
// itself. The name is shown up to a NUL byte, as the system took it.
[[noreturn]] void log_failure(const std::string& name) {
  stop_process("FATAL ERROR: cannot write the message log file " + std::string(name.c_str()));
}

void to_logfile(const LevelStyle* style, const std::string& prefix, const std::string& t) {
  const std::string name(msg_logfile.trimmed());
  const std::int32_t unit = get_io_unit();
  ConnectedFile log(unit, name, "a");
  if (!log.is_open()) log_failure(name);
  if (style != nullptr && is_shown(style->in_log)) write_line(log.get(), " TARN " + styled_line(*style, prefix, t));
  if (std::ferror(log.get()) != 0 || !log.close()) log_failure(name);
}

// Shows one message where it goes and raises the exit status; a fatal
// message is left to the caller to end the process.
void report(std::int32_t level, std::string_view text) {
  if (!msg_mode_read) read_mode();
  const std::string prefix = label_prefix();
  std::string t(text.substr(0, std::min(text.size(), work_length)));
  const bool to_log = msg_logfile[0] != ' ';
  t.resize(trim_trailing(t).size());
  apply_escapes(t, to_log);
  t.resize(trim_trailing(t).size());
  raise_status(level);
  if (to_log) {
    to_logfile(style_of(level), prefix, t);
  } else {
    to_terminal(style_of(level), prefix, t);
  }
}

}  // namespace

void message(std::int32_t level, std::string_view text) {
  report(level, text);
  if (level == msg_fatal) end_process();
}

void fatal(std::string_view text) {
  report(msg_fatal, text);
  end_process();
}

void message_set_routine(std::string_view routine) { messages::msg_routine = routine; }

}  // namespace tarn
