// Text input and output helpers: free-format number reading,
// fixed-width numeric fields with implied decimals, and fixed-point output.
// All conversions are exact (correctly rounded to the nearest double) and
// independent of the locale; "nan", "inf" and hexadecimal forms are not numbers.
// Fails: by return value only (false or nullopt, the reason in ReadError or NumberError); nothing ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn {

// Why a text was not read as a number: not_a_number (it does not have the
// form of one) or out_of_range (a number beyond the range of its type: a real
// beyond the largest double, an integer beyond 64 bits; a real below the
// smallest double reads as 0); none when it was read.
enum class NumberError { none, not_a_number, out_of_range };

// Outcome of reading one number; on failure `error` says why and `line` and
// `column` (1-based) locate the offending text.
struct ReadError {
  std::string what;
  std::int64_t line = 0;
  std::int64_t column = 0;
};

// Reads numbers from a text buffer in free format: values separated by blanks,
// tabs, commas or line ends; reals with an optional exponent letter E or D
// (either case). The buffer must outlive the reader.
class FreeFormatReader {
 public:
  explicit FreeFormatReader(std::string_view text) : text_(text) {}
  // Next value as a real / as an integer. Returns false at the end of the text
  // (err.what == "end of file") or for a value that is not a number of its
  // kind ("'<value>' is not a real number", "... is not an integer") or lies
  // beyond its range ("'<value>' is out of range"); a value longer than 64
  // bytes is shown cut at the last character that starts within them,
  // followed by "..." (when none does, the first 64 bytes are shown, the
  // bytes that belong to no character as \xNN).
  bool next_real(double& value, ReadError& err);
  bool next_int(std::int64_t& value, ReadError& err);
  // Skips what is left of the current line (after the last value read).
  void skip_rest_of_line();
  bool at_end();  // no further value (only separators remain)
  std::size_t position() const { return pos_; }
  std::int64_t line() const { return line_; }  // 1-based line of the read position
  std::string_view rest() const { return text_.substr(pos_); }
  // Text of the last value read (or refused); empty after the end of the text.
  std::string_view token() const { return token_; }

  // Reading a text that arrives in pieces. resume() continues over a longer
  // text that begins with the text read so far; position, line and separator
  // state stay, so nothing already passed is looked at again.
  void resume(std::string_view text);
  // Skips blanks, line ends and commas up to the next value. False at the end
  // of the text (err.what == "end of file"; a later call on a resumed text
  // goes on from there) or at a second comma ("empty value between
  // separators").
  bool skip_separators(ReadError& err);
  // Whether the value at the read position (after skip_separators) reads the
  // same whatever text follows: a separator ends it, it holds a byte that no
  // number holds, or at_end says that nothing follows. The scan goes on over
  // resumed texts from where it stopped, so each byte is classified once.
  bool value_decided(bool at_end);

 private:
  bool next_token(std::string_view& tok, ReadError& err);
  std::string_view text_;
  std::string_view token_;
  std::size_t pos_ = 0;
  std::int64_t line_ = 1;
  std::size_t line_start_ = 0;
  std::int64_t token_column_ = 0;
  std::size_t scanned_ = 0;  // value_decided has classified the bytes before this
  bool value_seen_ = false;  // a value was read since the last line skip
  bool comma_seen_ = false;  // a comma was passed since the last value
};

// Parses a complete real token (free format): optional sign, digits with an
// optional point, optional exponent (E/D letter with optional sign, or a sign
// directly after the mantissa). Returns nullopt when it is not such a number
// or lies beyond the range of its type; error (when given) tells which.
std::optional<double> parse_real_token(std::string_view tok, NumberError* error = nullptr);
std::optional<std::int64_t> parse_int_token(std::string_view tok, NumberError* error = nullptr);

// Fixed-width numeric field with d implied decimals: blanks anywhere are
// ignored, an all-blank field is 0, a decimal point overrides d, exponent as
// E/D with a signed integer or a sign directly after the digits. Returns
// nullopt for anything else and for a value beyond the double range (the
// caller names line and column); error (when given) tells which.
std::optional<double> read_fixed_real(std::string_view field, int decimals, NumberError* error = nullptr);
// Integer field: blanks ignored (all blank reads 0), an optional sign and
// digits; nullopt otherwise or beyond 64 bits, error (when given) tells which.
std::optional<std::int64_t> read_fixed_int(std::string_view field, NumberError* error = nullptr);

// Field of a fixed-width record: columns [first, first+width) counted from 1,
// padded with blanks where the line is shorter.
std::string_view fixed_field(std::string_view line, std::size_t first_column, std::size_t width, char* pad_buffer);

// Right-justified fixed-point text of width w with d decimals (rounded), or w
// asterisks when the value does not fit (or is not finite). Writes exactly w
// characters to out (no terminator) and returns false when asterisks were written.
bool format_fixed(double value, int width, int decimals, char* out);

// The text with every byte that does not show as a printable character
// written as \xNN (two upper-case hexadecimal digits): control characters
// (also U+0080..U+009F), DEL and bytes that do not form valid UTF-8. Printable
// ASCII and valid UTF-8 stay as they are, so the result is one printable line.
std::string escape_unprintable(std::string_view text);

// Shortest decimal text that reads back as exactly the same double.
std::string format_roundtrip(double value);

}  // namespace tarn
