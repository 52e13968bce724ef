// Shared driver code of quillon_given and quillon.
#include "programs/common/driver_common.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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

namespace {

// The four header values in their order, each with where it goes.
struct HeaderItem {
  const char* name;
  std::int32_t InputHeader::*integer;  // an integer value (32 bits) ...
  double InputHeader::*real;           // ... or a real one
};
constexpr HeaderItem header_items[4] = {
    {"record count", &InputHeader::nrec, nullptr},
    {"open-loop side", &InputHeader::ol_dir, nullptr},
    {"L1 frequency", nullptr, &InputHeader::f_l1},
    {"L2 frequency", nullptr, &InputHeader::f_l2},
};

}  // namespace

void HeaderParser::fail(const char* item, const ReadError& err) const {
  if (err.what == "end of file") {
    io_failure("input file " + quoted(path_) + " ends before the header is complete (" + item + " missing)");
  }
  io_failure("input file " + quoted(path_) + ", header line " + std::to_string(err.line) + ", column " +
             std::to_string(err.column) + ": " + item + ": " + err.what);
}

void HeaderParser::read_value() {
  const HeaderItem& item = header_items[values_read_];
  ReadError err;
  if (item.integer != nullptr) {
    std::int64_t v = 0;
    if (!reader_.next_int(v, err)) fail(item.name, err);
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
      io_failure("input file " + quoted(path_) + ", header line " + std::to_string(reader_.line()) + ": " + item.name +
                 " " + std::to_string(v) + " is not a 32-bit integer");
    }
    header_.*item.integer = static_cast<std::int32_t>(v);
  } else if (!reader_.next_real(header_.*item.real, err)) {
    fail(item.name, err);
  }
  value_line_ = reader_.line();
}

bool HeaderParser::step(std::string_view text, bool at_end) {
  reader_.resume(text);
  // A value is read only once the text decides it; one that runs into the
  // text not yet read waits for it. A value holding a byte that no number
  // holds (a NUL byte, a letter other than an exponent letter) is refused at
  // once, so that a file of endless content ends with its header error.
  for (; values_read_ < 4; ++values_read_) {
    ReadError err;
    if (!reader_.skip_separators(err)) {
      if (err.what == "end of file" && !at_end) return false;
      fail(header_items[values_read_].name, err);
    }
    if (!reader_.value_decided(at_end)) return false;
    read_value();
  }
  // The records begin on the line after the fourth value.
  reader_.skip_rest_of_line();
  return reader_.line() > value_line_ || at_end;
}

InputHeader InputFile::read_header() {
  HeaderParser parser(file_name(name_));
  while (!parser.step(text_, at_end_)) read_more();
  pos_ = parser.position();
  line_no_ = parser.line();
  return parser.header();
}

std::int64_t InputFile::read_lines(std::int64_t n) {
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
  return lines;
}

namespace {

// One field of a record line and where its value goes: a real field with
// its implied decimals, or an integer field (flag and month, -9..99).
struct RecordField {
  const char* name;
  std::size_t width;
  int decimals;
  void (*store_real)(Occultation& occ, std::int32_t i, double v);
  void (*store_int)(Occultation& occ, std::int32_t i, std::int32_t v);
};

template <FArray<double, 1> Occultation::*samples>
void store_sample(Occultation& occ, std::int32_t i, double v) {
  (occ.*samples)(i) = v;
}
template <PositionArray Occultation::*positions, int c>
void store_position(Occultation& occ, std::int32_t i, double v) {
  (occ.*positions)(i, c) = v;
}
template <FArray<std::int32_t, 1> Occultation::*samples>
void store_int(Occultation& occ, std::int32_t i, std::int32_t v) {
  (occ.*samples)(i) = v;
}

// The fields of a record line in their column order.
std::array<RecordField, 12> record_fields(const RecordLayout& layout) {
  using L = RecordLayout;
  return {{
      {"time", L::time_width, L::time_decimals, store_sample<&Occultation::time>, nullptr},
      {"L1 phase", layout.phase_width, L::phase_decimals, store_sample<&Occultation::phase_l1>, nullptr},
      {"L2 phase", layout.phase_width, L::phase_decimals, store_sample<&Occultation::phase_l2>, nullptr},
      {"model phase", layout.phase_width, L::phase_decimals, store_sample<&Occultation::phase_lm>, nullptr},
      {"LEO x", L::position_width, L::position_decimals, store_position<&Occultation::r_leo, 1>, nullptr},
      {"LEO y", L::position_width, L::position_decimals, store_position<&Occultation::r_leo, 2>, nullptr},
      {"LEO z", L::position_width, L::position_decimals, store_position<&Occultation::r_leo, 3>, nullptr},
      {"GNSS x", L::position_width, L::position_decimals, store_position<&Occultation::r_gns, 1>, nullptr},
      {"GNSS y", L::position_width, L::position_decimals, store_position<&Occultation::r_gns, 2>, nullptr},
      {"GNSS z", L::position_width, L::position_decimals, store_position<&Occultation::r_gns, 3>, nullptr},
      {"flag", 1, 0, nullptr, store_int<&Occultation::lcf>},
      {"month", 2, 0, nullptr, store_int<&Occultation::mon>},
  }};
}

// Reads one field of sample i into its place; false (and why) when the text
// is no number of its kind.
bool read_field(const RecordField& f, std::string_view text, Occultation& occ, std::int32_t i, NumberError& why) {
  if (f.store_real != nullptr) {
    const auto v = read_fixed_real(text, f.decimals, &why);
    if (v) f.store_real(occ, i, *v);
    return v.has_value();
  }
  const auto v = read_fixed_int(text, &why);
  const bool ok = v.has_value() && *v >= -9 && *v <= 99;
  if (ok) f.store_int(occ, i, static_cast<std::int32_t>(*v));
  return ok;
}

}  // namespace

void InputFile::read_records(const RecordLayout& layout, Occultation& occ) {
  const std::string path = file_name(name_);
  const std::int32_t n = occ.header.nrec > 0 ? occ.header.nrec : 0;
  // The file is read on until it holds the announced record lines (what
  // follows them is never read). A file that cannot hold them is refused
  // before the arrays are sized from the header (a mistyped count would
  // otherwise ask for gigabytes first); the loop below then always finds its
  // lines.
  if (const std::int64_t lines = read_lines(n); lines < n) {
    io_failure("input file " + quoted(path) + " ends after " + std::to_string(lines) + " of " + std::to_string(n) +
               " records (line " + std::to_string(line_no_ + lines) + " missing)");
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

  const std::array<RecordField, 12> fields = record_fields(layout);
  char pad[64];
  std::size_t pos = pos_;
  std::int64_t line_no = line_no_;
  for (std::int32_t i = 1; i <= n; ++i, ++line_no) {
    std::size_t end = text_.find('\n', pos);
    if (end == std::string::npos) end = text_.size();
    const std::string_view line(text_.data() + pos, end - pos);
    pos = end + 1;
    std::size_t column = 1;
    for (const RecordField& f : fields) {
      const std::string_view text = fixed_field(line, column, f.width, pad);
      NumberError why = NumberError::not_a_number;
      if (!read_field(f, text, occ, i, why)) {
        io_failure("input file " + quoted(path) + ", line " + std::to_string(line_no) + ", columns " +
                   std::to_string(column) + "-" + std::to_string(column + f.width - 1) + " (" + f.name + " of record " +
                   std::to_string(i) + "): " + quoted(text) +
                   (why == NumberError::out_of_range ? " is out of range" : " is not a number"));
      }
      column += f.width;
    }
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
