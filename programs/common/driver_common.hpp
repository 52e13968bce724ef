// What the two drivers (quillon_given and quillon) share: the command line,
// the input file (free-format header, fixed-column records in a layout given
// by the caller), the refusal of input the correction cannot handle, the
// progress lines, the output file and the report of input/output failures.
//
// A driver normally calls run_driver() with its settings; the building blocks
// below are public so that each step can be tested on its own.
// Fails: file failures (io_failure()) and refused input (fatal message) end the process (3); unfit output: error (2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "tarn_pp/common/processing_config.hpp"
#include "tarn_utils/arrays/farray.hpp"
#include "tarn_utils/common/text_io.hpp"
#include "tarn_utils/coordinates/vectors.hpp"

namespace tarn::driver {

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

// Input and output names; empty until the command line sets them. Names are
// kept whole, whatever their length.
struct CommandLine {
  std::string infile;
  std::string outfile;
};

// Arguments in order, program name excluded: "-o" or "-O" (trailing blanks
// aside) makes the next argument the output name, whatever it begins with
// (empty when there is none); any other argument not beginning with "-" (an
// empty one included) is the input name, the last one winning; every other
// argument beginning with "-" is ignored.
CommandLine scan_command_line(std::span<const std::string_view> args);
CommandLine scan_command_line(int argc, const char* const* argv);

// ---------------------------------------------------------------------------
// Input file
// ---------------------------------------------------------------------------

// Column layout of one input record: time (15 columns, 10 implied decimals),
// L1, L2 and model phase (phase_width columns each, 8 implied decimals), LEO
// x, y, z and GNSS x, y, z (15 columns, 5 implied decimals each), the flag
// digit (1 column) and the month (2 columns).
struct RecordLayout {
  std::size_t phase_width;
  static constexpr std::size_t time_width = 15;
  static constexpr int time_decimals = 10;
  static constexpr int phase_decimals = 8;
  static constexpr std::size_t position_width = 15;
  static constexpr int position_decimals = 5;
  // Characters of a full record line.
  constexpr std::size_t line_length() const { return time_width + 3 * phase_width + 6 * position_width + 3; }
};
// quillon_given: 159-column records, 17-character phase fields.
inline constexpr RecordLayout given_layout{17};
// quillon: 168-column records, 20-character phase fields.
inline constexpr RecordLayout quillon_layout{20};

// Header of the input file: record count, open-loop side, L1 and L2 carrier
// frequencies (Hz).
struct InputHeader {
  std::int32_t nrec = 0;
  std::int32_t ol_dir = 0;
  double f_l1 = 0.0;
  double f_l2 = 0.0;
};

// The occultation as read: sample arrays of nrec elements (rows), from 1.
struct Occultation {
  InputHeader header;
  FArray<double, 1> time;
  FArray<double, 1> phase_l1;
  FArray<double, 1> phase_l2;
  FArray<double, 1> phase_lm;
  PositionArray r_leo;
  PositionArray r_gns;
  FArray<std::int32_t, 1> lcf;
  FArray<std::int32_t, 1> mon;
};

// The header of the input file read as the file arrives, piece by piece:
// each step parses on from where the last one stopped, so every byte of the
// header is examined a bounded number of times, however long the blanks,
// empty lines or values before its end. A value is read once the text shows
// where it ends (a separator follows, or a byte no number holds), or when
// the file has ended. Every failure ends the process through io_failure()
// with the file name (as for InputFile).
class HeaderParser {
 public:
  explicit HeaderParser(std::string path) : path_(std::move(path)), reader_({}) {}
  // Parses on over `text`: the file as far as it has been read, which begins
  // with the text of the previous step. True when the header is complete:
  // the four values read and the rest of the line of the fourth skipped (or
  // the file ended there); false when more text is needed, never when
  // at_end says the text is the whole file.
  bool step(std::string_view text, bool at_end);
  const InputHeader& header() const { return header_; }
  // Where the parse stands and its line number: between steps the first byte
  // a later step may read (the text before it is done with), after the last
  // step the start of the first record line.
  std::size_t position() const { return reader_.position(); }
  std::int64_t line() const { return reader_.line(); }

 private:
  void read_value();  // the next of the four values
  [[noreturn]] void fail(const char* item, const ReadError& err) const;
  std::string path_;
  FreeFormatReader reader_;
  InputHeader header_;
  int values_read_ = 0;
  std::int64_t value_line_ = 0;  // line of the last value read
};

// The input file, connected to I/O unit 10 while it is open. It is read
// only as far as the header and the announced records go. Every failure
// (cannot open or read, header not four numbers of their kinds, a record
// field that is not a number or out of range, a file that ends before the
// last record, memory running out while reading) ends the process through
// io_failure() with the file name and, for a record, its line number and
// field.
class InputFile {
 public:
  explicit InputFile(std::string name);  // opens the file and reads its first part
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The four header values in free format (blanks, commas, line ends); the
  // rest of the line holding the fourth value is skipped.
  InputHeader read_header();
  // Allocates the sample arrays of occ with occ.header.nrec elements and reads
  // that many records, one per line, after the header. A short line reads as
  // padded with blanks (missing fields are 0); columns after the layout's
  // last one are ignored, and so are lines after the last record.
  void read_records(const RecordLayout& layout, Occultation& occ);
  // Disconnects unit 10.
  void close();

 private:
  // Appends the next part of the file to text_; false at the end of the file.
  bool read_more();
  // Reads on until text_ holds n lines from pos_ (the last may lack its line
  // end) or the file ends; returns the lines it holds, at most n.
  std::int64_t read_lines(std::int64_t n);
  [[noreturn]] void out_of_memory();
  std::string name_;
  std::string text_;          // the file as far as it has been read
  bool at_end_ = false;       // text_ holds the whole file
  std::size_t pos_ = 0;       // start of the first record line after read_header
  std::int64_t line_no_ = 1;  // line number of pos_
  bool connected_ = false;
};

// Refusal of input the correction cannot handle: a fatal message (exit
// status 3, before any output exists) when nrec < 2, ol_dir is not -1 or 1,
// or a frequency is not a positive finite number.
void check_header(const InputHeader& header);
// Fatal message when the geometric time of one of the first two samples is
// not finite, or their geometric times are equal (or so far apart that the
// spacing is not finite): the correction takes its window from their spacing.
void check_geometry(const Occultation& occ);

// ---------------------------------------------------------------------------
// Progress lines and output file
// ---------------------------------------------------------------------------

// Numbers of the progress lines: the shortest text that reads back exactly.
std::string progress_number(double value);
std::string progress_number(std::int64_t value);
// Writes one progress line to standard output: a blank, then the items
// separated by blanks; flushed at once so it keeps its place among messages.
void progress_line(std::initializer_list<std::string_view> items);

// Output line of one sample: three right-justified fields of 20 characters
// with 8 decimals separated by one blank (62 characters, no line end); a
// value that does not fit or is not finite is written as 20 asterisks.
// Returns the number of such values (0 to 3).
inline constexpr std::size_t output_line_length = 62;
int format_output_line(double l1, double l2, double lm, char* out);

// Creates or overwrites the output file on I/O unit 11 with one line per
// sample. A write or close failure removes the partial file and ends the
// process through io_failure(). Values that did not fit are reported after
// the file is complete by one error message (exit status 2) naming the first
// such sample and their count.
void write_output(const std::string& outfile, std::span<const double> phase_l1, std::span<const double> phase_l2,
                  std::span<const double> phase_lm);

// ---------------------------------------------------------------------------
// Input/output failures
// ---------------------------------------------------------------------------

// Program name that starts the failure lines (set by run_driver).
void set_program_name(std::string_view name);
// Flushes standard output, writes one line "<program>: <text>" to standard
// error (bytes that do not print, such as control characters or invalid
// UTF-8, written as \xNN) and ends the process with status 3. Not routed
// through the message service.
[[noreturn]] void io_failure(std::string_view text);

// ---------------------------------------------------------------------------
// The whole run
// ---------------------------------------------------------------------------

struct DriverSettings {
  std::string program;                             // program name for failure lines
  RecordLayout layout;                             // record layout of the input file
  std::string coefficient_file = "MSIS_coeff.nc";  // written into config.msisfile
  // EGM96 geoid coefficient and correction-coefficient files, the names
  // occ_point is given (ProcessingConfig::setting21/22 hold the same defaults
  // and are not read).
  std::string efile = "egm96.dat";
  std::string cfile = "corrcoef.dat";
};

// The state of one run, owned by the driver until the process ends.
struct DriverRun {
  CommandLine names;
  ProcessingConfig config;
  Occultation occ;
  double lat = 0.0;
  double lon = 0.0;
  Vector3 r_coc{};
  double roc = 0.0;
  double azimuth = 0.0;
  double undulation = 0.0;
};

// One run: routine label "QuillonCheck", command line, the "Reading file "
// message, msisfile, header, progress line "Nrec==", refusal of bad headers,
// records, refusal of bad geometry, occ_point, progress lines "lat== ..." and
// "... Before", then model_step (when given: quillon computes its model phase
// there and prints its "After" line), the correction, the output file and the
// final bare message. Returns the exit status (msg_exit_status); fatal and
// input/output failures end the process earlier with status 3.
int run_driver(const DriverSettings& settings, int argc, const char* const* argv,
               const std::function<void(DriverRun&)>& model_step = {});

}  // namespace tarn::driver
