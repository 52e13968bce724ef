// Shared driver code of quillon_given and quillon.
#include "programs/common/driver_common.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "tarn_pp/openloop/tarn_pp_openloop2.hpp"
#include "tarn_utils/common/fixed_text.hpp"
#include "tarn_utils/common/io_units.hpp"
#include "tarn_utils/common/stop_process.hpp"
#include "tarn_utils/common/text_io.hpp"
#include "tarn_utils/coordinates/occ_point.hpp"
#include "tarn_utils/messages/messages.hpp"

namespace tarn::driver {

namespace {

constexpr std::int32_t input_unit = 10;
constexpr std::int32_t output_unit = 11;

std::string& program_name() {
  static std::string name = "quillon";
  return name;
}

std::string quoted(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q.push_back('"');
  q.append(s);
  q.push_back('"');
  return q;
}

// A file name as used for opening: without trailing blanks.
std::string file_name(const std::string& name) { return std::string(trim_trailing(name)); }

}  // namespace

// ---------------------------------------------------------------------------

CommandLine scan_command_line(std::span<const std::string_view> args) {
  CommandLine cl;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    const std::string_view t = trim_trailing(a);
    if (t == "-o" || t == "-O") {
      if (i + 1 < args.size()) {
        cl.outfile = std::string(args[i + 1]);
        ++i;
      } else {
        cl.outfile.clear();
      }
    } else if (a.empty() || a[0] != '-') {
      cl.infile = std::string(a);
    }
  }
  return cl;
}

CommandLine scan_command_line(int argc, const char* const* argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return scan_command_line(std::span<const std::string_view>(args));
}

// ---------------------------------------------------------------------------

void set_program_name(std::string_view name) { program_name() = std::string(name); }

[[noreturn]] void io_failure(std::string_view text) {
  // What the program wrote stays even when no memory is left for the line.
  std::fflush(stdout);
  // Bytes of the input or of a file name that do not print are shown as \xNN,
  // so that the report stays one printable line.
  stop_process(escape_unprintable(program_name() + ": " + std::string(text)));
}

// ---------------------------------------------------------------------------

InputFile::InputFile(std::string name) : name_(std::move(name)) {
  const std::string path = file_name(name_);
  // A FIFO blocks here until a writer opens it, as for any reading program.
  std::FILE* f = IoUnitTable::instance().connect(input_unit, path, "rb");
  if (f == nullptr) {
    io_failure("cannot open input file " + quoted(path) + ": " + std::strerror(errno));
  }
  connected_ = true;
  read_more();  // a folder fails here
}

bool InputFile::read_more() {
  if (!connected_) at_end_ = true;  // closed: nothing more to read
  if (at_end_) return false;
  const std::string path = file_name(name_);
  char chunk[1 << 16];
  // Straight from the descriptor: a pipe hands over what it holds without
  // waiting for a full chunk.
  const int fd = ::fileno(IoUnitTable::instance().file(input_unit));
  ssize_t got = 0;
  do {
    got = ::read(fd, chunk, sizeof chunk);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    const int e = errno;
    close();
    io_failure("cannot read input file " + quoted(path) + ": " + std::strerror(e));
  }
  if (got == 0) {
    at_end_ = true;
    return false;
  }
  try {
    text_.append(chunk, static_cast<std::size_t>(got));
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
  return true;
}

void InputFile::out_of_memory() {
  const std::string path = file_name(name_);
  close();
  io_failure("out of memory while reading input file " + quoted(path));
}

InputFile::~InputFile() { close(); }

void InputFile::close() {
  if (connected_) {
    IoUnitTable::instance().disconnect(input_unit);
    connected_ = false;
  }
}

InputHeader InputFile::read_header() {
  const std::string path = file_name(name_);
  // The header is read from the part of the file read so far; whatever
  // depends on text not yet read (a value or the line of the fourth value
  // running to its end) reads on and starts again. A value holding a byte
  // that no number holds (a NUL byte, a letter other than an exponent letter)
  // is refused at once, so that a file of endless content ends with its
  // header error.
  while (true) {
    FreeFormatReader reader(text_);
    ReadError err;
    // True when the text read so far cannot decide: the last value runs to
    // its end and could still be the start of a number.
    auto undecided = [&]() {
      if (at_end_ || reader.position() < text_.size()) return false;
      const std::string_view tok = reader.token();
      return tok.find_first_not_of("0123456789+-.eEdD") == std::string_view::npos;
    };
    auto fail = [&](const char* item) {
      if (undecided()) return;
      if (err.what == "end of file") {
        io_failure("input file " + quoted(path) + " ends before the header is complete (" + item + " missing)");
      }
      io_failure("input file " + quoted(path) + ", header line " + std::to_string(err.line) + ", column " +
                 std::to_string(err.column) + ": " + item + ": " + err.what);
    };
    InputHeader h;
    std::int64_t v = 0;
    const char* int_items[2] = {"record count", "open-loop side"};
    std::int32_t* int_targets[2] = {&h.nrec, &h.ol_dir};
    bool complete = true;
    for (int k = 0; k < 2 && complete; ++k) {
      if (!reader.next_int(v, err)) {
        fail(int_items[k]);
        complete = false;
      } else if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
        if (undecided()) {
          complete = false;
        } else {
          io_failure("input file " + quoted(path) + ", header line " + std::to_string(reader.line()) + ": " +
                     int_items[k] + " " + std::to_string(v) + " is not a 32-bit integer");
        }
      } else {
        *int_targets[k] = static_cast<std::int32_t>(v);
      }
    }
    if (complete && !reader.next_real(h.f_l1, err)) {
      fail("L1 frequency");
      complete = false;
    }
    if (complete && !reader.next_real(h.f_l2, err)) {
      fail("L2 frequency");
      complete = false;
    }
    if (complete) {
      // The records begin on the line after the fourth value.
      const std::int64_t line = reader.line();
      reader.skip_rest_of_line();
      if (reader.line() > line || at_end_) {
        pos_ = reader.position();
        line_no_ = reader.line();
        return h;
      }
    }
    read_more();
  }
}

void InputFile::read_records(const RecordLayout& layout, Occultation& occ) {
  const std::string path = file_name(name_);
  const std::int32_t n = occ.header.nrec > 0 ? occ.header.nrec : 0;
  // The file is read on until it holds the announced record lines (what
  // follows them is never read). A file that cannot hold them is refused
  // before the arrays are sized from the header (a mistyped count would
  // otherwise ask for gigabytes first); the loop below then always finds its
  // lines.
  {
    std::int64_t lines = 0;
    std::size_t p = pos_;
    while (lines < n) {
      const std::size_t nl = text_.find('\n', p);
      if (nl != std::string::npos) {
        p = nl + 1;
        ++lines;
      } else if (!read_more()) {
        if (p < text_.size()) ++lines;  // a last line without a line end
        break;
      }
    }
    if (lines < n) {
      io_failure("input file " + quoted(path) + " ends after " + std::to_string(lines) + " of " + std::to_string(n) +
                 " records (line " + std::to_string(line_no_ + lines) + " missing)");
    }
  }
  try {
    occ.time.allocate({n});
    occ.phase_l1.allocate({n});
    occ.phase_l2.allocate({n});
    occ.phase_lm.allocate({n});
    occ.r_leo.allocate({n, 3});
    occ.r_gns.allocate({n, 3});
    occ.lcf.allocate({n});
    occ.mon.allocate({n});
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }

  struct Field {
    const char* name;
    std::size_t width;
    int decimals;
  };
  const Field fields[12] = {
      {"time", RecordLayout::time_width, RecordLayout::time_decimals},
      {"L1 phase", layout.phase_width, RecordLayout::phase_decimals},
      {"L2 phase", layout.phase_width, RecordLayout::phase_decimals},
      {"model phase", layout.phase_width, RecordLayout::phase_decimals},
      {"LEO x", RecordLayout::position_width, RecordLayout::position_decimals},
      {"LEO y", RecordLayout::position_width, RecordLayout::position_decimals},
      {"LEO z", RecordLayout::position_width, RecordLayout::position_decimals},
      {"GNSS x", RecordLayout::position_width, RecordLayout::position_decimals},
      {"GNSS y", RecordLayout::position_width, RecordLayout::position_decimals},
      {"GNSS z", RecordLayout::position_width, RecordLayout::position_decimals},
      {"flag", 1, -1},
      {"month", 2, -1},
  };
  char pad[64];
  std::size_t pos = pos_;
  std::int64_t line_no = line_no_;
  for (std::int32_t i = 1; i <= n; ++i, ++line_no) {
    std::size_t end = text_.find('\n', pos);
    if (end == std::string::npos) end = text_.size();
    const std::string_view line(text_.data() + pos, end - pos);
    pos = end + 1;

    double reals[10];
    std::int64_t ints[2];
    std::size_t column = 1;
    for (int k = 0; k < 12; ++k) {
      const Field& f = fields[k];
      const std::string_view text = fixed_field(line, column, f.width, pad);
      bool ok;
      NumberError why = NumberError::not_a_number;
      if (k < 10) {
        const auto v = read_fixed_real(text, f.decimals, &why);
        ok = v.has_value();
        if (ok) reals[k] = *v;
      } else {
        const auto v = read_fixed_int(text, &why);
        ok = v.has_value() && *v >= -9 && *v <= 99;
        if (ok) ints[k - 10] = *v;
      }
      if (!ok) {
        io_failure("input file " + quoted(path) + ", line " + std::to_string(line_no) + ", columns " +
                   std::to_string(column) + "-" + std::to_string(column + f.width - 1) + " (" + f.name + " of record " +
                   std::to_string(i) + "): " + quoted(text) +
                   (why == NumberError::out_of_range ? " is out of range" : " is not a number"));
      }
      column += f.width;
    }
    occ.time(i) = reals[0];
    occ.phase_l1(i) = reals[1];
    occ.phase_l2(i) = reals[2];
    occ.phase_lm(i) = reals[3];
    for (int c = 1; c <= 3; ++c) {
      occ.r_leo(i, c) = reals[3 + c];
      occ.r_gns(i, c) = reals[6 + c];
    }
    occ.lcf(i) = static_cast<std::int32_t>(ints[0]);
    occ.mon(i) = static_cast<std::int32_t>(ints[1]);
  }
}

// ---------------------------------------------------------------------------

void check_header(const InputHeader& h) {
  if (h.nrec < 2) {
    fatal("The input file announces " + std::to_string(h.nrec) + (h.nrec == 1 ? " record" : " records") +
          "; an occultation needs at least 2");
  }
  if (h.ol_dir != -1 && h.ol_dir != 1) {
    fatal("Open-loop side " + std::to_string(h.ol_dir) + " in the input header; it must be -1 or 1");
  }
  const double f[2] = {h.f_l1, h.f_l2};
  const char* names[2] = {"L1", "L2"};
  for (int k = 0; k < 2; ++k) {
    if (!(std::isfinite(f[k]) && f[k] > 0.0)) {
      fatal(std::string(names[k]) + " frequency " + progress_number(f[k]) +
            " Hz in the input header; it must be a positive finite number");
    }
  }
}

void check_geometry(const Occultation& occ) {
  double tg[2];
  for (int i = 1; i <= 2; ++i) {
    tg[i - 1] = geometric_time(occ.time(i), row_vector(occ.r_leo, i), row_vector(occ.r_gns, i));
  }
  const char* which[2] = {"first", "second"};
  for (int k = 0; k < 2; ++k) {
    if (!std::isfinite(tg[k])) {
      fatal(std::string("The geometric time of the ") + which[k] + " sample is not finite (" + progress_number(tg[k]) +
            " s); the correction cannot take its window from the " + "spacing of the first two samples");
    }
  }
  const double step = tg[1] - tg[0];
  if (step == 0.0) {
    fatal("The first two samples have the same geometric time (" + progress_number(tg[0]) +
          " s); the correction cannot take its window from their spacing");
  }
  if (!std::isfinite(step)) {
    fatal("The geometric times of the first two samples (" + progress_number(tg[0]) + " and " + progress_number(tg[1]) +
          " s) lie so far apart that their spacing is not finite; " + "the correction cannot take its window from it");
  }
}

// ---------------------------------------------------------------------------

std::string progress_number(double value) { return format_roundtrip(value); }
std::string progress_number(std::int64_t value) { return std::to_string(value); }

void progress_line(std::initializer_list<std::string_view> items) {
  std::string line;
  for (std::string_view it : items) {
    line += ' ';
    line += it;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

int format_output_line(double l1, double l2, double lm, char* out) {
  int bad = 0;
  bad += format_fixed(l1, 20, 8, out) ? 0 : 1;
  out[20] = ' ';
  bad += format_fixed(l2, 20, 8, out + 21) ? 0 : 1;
  out[41] = ' ';
  bad += format_fixed(lm, 20, 8, out + 42) ? 0 : 1;
  return bad;
}

void write_output(const std::string& outfile, std::span<const double> phase_l1, std::span<const double> phase_l2,
                  std::span<const double> phase_lm) {
  const std::string path = file_name(outfile);
  std::FILE* f = IoUnitTable::instance().connect(output_unit, path, "w");
  if (f == nullptr) {
    io_failure("cannot open output file " + quoted(path) + ": " + std::strerror(errno));
  }
  // A reader of a pipe that goes away makes the writes fail (EPIPE) and the
  // failure below name the file, instead of a silent end by SIGPIPE.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previous);
  // Only a regular file is removed after a failure (never a device or pipe).
  struct stat st {};
  const bool removable = ::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode);
  auto remove_partial = [&]() { return removable && ::unlink(path.c_str()) == 0; };
  auto fail = [&](int e) {
    IoUnitTable::instance().disconnect(output_unit);
    const bool removed = remove_partial();
    io_failure("cannot write output file " + quoted(path) + ": " + std::strerror(e) +
               (removed ? " (partial file removed)" : ""));
  };

  const std::size_t n = phase_l1.size();
  std::int64_t bad_values = 0;
  std::size_t first_bad = 0;
  constexpr std::size_t block_lines = 4096;
  std::vector<char> block(block_lines * (output_line_length + 1));
  std::size_t used = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char* line = block.data() + used;
    const int bad = format_output_line(phase_l1[i], phase_l2[i], phase_lm[i], line);
    if (bad > 0 && bad_values == 0) first_bad = i + 1;
    bad_values += bad;
    line[output_line_length] = '\n';
    used += output_line_length + 1;
    if (used == block.size() || i + 1 == n) {
      if (std::fwrite(block.data(), 1, used, f) != used) fail(errno);
      used = 0;
    }
  }
  if (std::fflush(f) != 0 || std::ferror(f) != 0) fail(errno);
  errno = 0;
  if (!IoUnitTable::instance().disconnect(output_unit)) {
    const int e = errno != 0 ? errno : EIO;
    const bool removed = remove_partial();
    io_failure("cannot close output file " + quoted(path) + ": " + std::strerror(e) +
               (removed ? " (partial file removed)" : ""));
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
  if (bad_values > 0) {
    message(msg_error, std::to_string(bad_values) + " output value(s) do not fit their 20-character field and " +
                           "were written as asterisks; the first is in line " + std::to_string(first_bad) +
                           " (sample " + std::to_string(first_bad) + ")");
  }
}

// ---------------------------------------------------------------------------

int run_driver(const DriverSettings& settings, int argc, const char* const* argv,
               const std::function<void(DriverRun&)>& model_step) {
  // Static, not local: the run's arrays and settings stay allocated until the
  // process ends, past the return to main, like the rest of the run's state
  // (message settings, geoid tables, climatology coefficients); nothing of it
  // is released before the exit.
  static DriverRun run;
  set_program_name(settings.program);
  message_set_routine("QuillonCheck");
  run.names = scan_command_line(argc, argv);
  message(msg_info, "Reading file " + file_name(run.names.infile));
  run.config.msisfile = settings.coefficient_file;

  Occultation& occ = run.occ;
  {
    InputFile in(run.names.infile);
    occ.header = in.read_header();
    progress_line({"Nrec==", progress_number(std::int64_t{occ.header.nrec})});
    check_header(occ.header);
    in.read_records(settings.layout, occ);
    in.close();
  }
  check_geometry(occ);

  occ_point(occ.r_leo, occ.r_gns, run.lat, run.lon, run.r_coc, run.roc, run.azimuth, run.undulation,
            std::string_view(settings.efile), std::string_view(settings.cfile));
  progress_line({"lat==", progress_number(run.lat), "lon==", progress_number(run.lon),
                 "mon==", progress_number(std::int64_t{occ.mon(1)}), progress_number(occ.phase_lm(1))});
  progress_line(
      {progress_number(occ.phase_l1(1)), progress_number(occ.phase_l2(1)), progress_number(occ.phase_lm(1)), "Before"});

  if (model_step) model_step(run);

  tarn_pp_openloop2(occ.time, occ.phase_l1, occ.phase_l2, occ.phase_lm, occ.r_leo, occ.r_gns, occ.header.ol_dir,
                    occ.lcf, occ.header.f_l1, occ.header.f_l2);

  write_output(run.names.outfile, occ.phase_l1, occ.phase_l2, occ.phase_lm);
  message(msg_bare, " ");
  return msg_exit_status;
}

}  // namespace tarn::driver
