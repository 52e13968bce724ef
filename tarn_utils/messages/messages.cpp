// The message service: levels, routine labels, verbosity, log file and exit status.
#include "tarn_utils/messages/messages.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tarn_utils/common/io_units.hpp"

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

void to_terminal(std::int32_t level, const std::string& prefix, const std::string& t) {
  switch (level) {
    case msg_text:
      if (msg_mode >= 10) write_line(stdout, "   " + t);
      break;
    case msg_info:
      if (msg_mode >= 10) write_line(stdout, "INFO" + prefix + "  " + t);
      break;
    case msg_warn:
      if (msg_mode >= 10) {
        write_line(stdout, " ");
        write_line(stdout, "WARNING" + prefix + "  " + t);
      }
      break;
    case msg_diag:
      if (msg_mode == 20) write_line(stdout, "..." + prefix + "  " + t);
      break;
    case msg_error:
      if (msg_mode >= 0) {
        std::fflush(stdout);
        write_line(stderr, " ");
        write_line(stderr, "ERROR" + prefix + "  " + t);
        std::fflush(stderr);
      }
      break;
    case msg_fatal:
      if (msg_mode >= 0) {
        std::fflush(stdout);
        write_line(stderr, " ");
        write_line(stderr, "FATAL ERROR" + prefix + "  " + t);
        write_line(stderr, " ");
      }
      end_process();
    case msg_bare:
      if (msg_mode >= 10) write_line(stdout, t);
      break;
    default:
      break;
  }
}

[[noreturn]] void log_failure(const std::string& name) {
  std::fflush(stdout);
  std::fprintf(stderr, "FATAL ERROR: cannot write the message log file %s\n", name.c_str());
  std::fflush(stderr);
  std::exit(3);
}

void to_logfile(std::int32_t level, const std::string& prefix, const std::string& t) {
  const std::string name(msg_logfile.trimmed());
  const std::int32_t unit = get_io_unit();
  ConnectedFile log(unit, name, "a");
  if (!log.is_open()) log_failure(name);
  std::string line;
  bool write = false;
  switch (level) {
    case msg_text: write = msg_mode >= 10; line = " TARN    " + t; break;
    case msg_info: write = true; line = " TARN INFO" + prefix + "  " + t; break;
    case msg_warn: write = msg_mode >= 10; line = " TARN WARNING" + prefix + "  " + t; break;
    case msg_diag: write = msg_mode == 20; line = " TARN ..." + prefix + "  " + t; break;
    case msg_error: write = msg_mode >= 0; line = " TARN ERROR" + prefix + "  " + t; break;
    case msg_fatal: write = msg_mode >= 0; line = " TARN FATAL ERROR" + prefix + "  " + t; break;
    case msg_bare: write = msg_mode >= 10; line = " TARN " + t; break;
    default: break;
  }
  if (write) write_line(log.get(), line);
  if (std::ferror(log.get()) != 0 || !log.close()) log_failure(name);
  if (level == msg_fatal) end_process();
}

}  // namespace

void message(std::int32_t level, std::string_view text) {
  if (!msg_mode_read) read_mode();
  const std::string prefix = label_prefix();
  std::string t(text.substr(0, std::min(text.size(), work_length)));
  const bool to_log = msg_logfile[0] != ' ';
  t.resize(trim_trailing(t).size());
  apply_escapes(t, to_log);
  t.resize(trim_trailing(t).size());
  raise_status(level);
  if (to_log) {
    to_logfile(level, prefix, t);
  } else {
    to_terminal(level, prefix, t);
  }
}

void message_set_routine(std::string_view routine) { messages::msg_routine = routine; }

}  // namespace tarn
