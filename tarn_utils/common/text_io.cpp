// Exact, locale-independent number reading (free format and fixed fields) and fixed-point output.
#include "tarn_utils/common/text_io.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tarn {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Builds "[-]digits[.digits]e<exp>" in buf from a validated mantissa and a
// decimal exponent, then converts it with the exactly rounding from_chars.
// The mantissa's digits are copied as they stand: from_chars rounds correctly
// whatever their number.
class NumberBuilder {
 public:
  bool push(char c) {
    if (n_ >= buf_.size() - 32) return false;  // leave room for the exponent
    buf_[n_++] = c;
    return true;
  }
  std::optional<double> finish(std::int64_t exponent, NumberError& why) {
    // Decimal exponent of the leading non-zero digit, for the range decision.
    const std::size_t first_digit = buf_[0] == '-' ? 1 : 0;
    std::size_t lead = first_digit;
    while (lead < n_ && buf_[lead] == '0') ++lead;
    const bool zero = lead == n_;
    const std::int64_t magnitude = exponent + static_cast<std::int64_t>(n_ - lead) - 1;
    buf_[n_++] = 'e';
    auto r = std::to_chars(buf_.data() + n_, buf_.data() + buf_.size(), exponent);
    n_ = static_cast<std::size_t>(r.ptr - buf_.data());
    double v = 0.0;
    auto res = std::from_chars(buf_.data(), buf_.data() + n_, v, std::chars_format::scientific);
    if (res.ec == std::errc::result_out_of_range) {
      // Beyond the double range: from_chars leaves v untouched. Overflow is
      // no representable number, underflow is 0.
      if (zero || magnitude < 0) return buf_[0] == '-' ? -0.0 : 0.0;
      why = NumberError::out_of_range;
      return std::nullopt;
    }
    if (res.ec != std::errc() || res.ptr != buf_.data() + n_) {
      why = NumberError::not_a_number;
      return std::nullopt;
    }
    return v;
  }

 private:
  std::array<char, 512> buf_;  // filled up to n_ before use
  std::size_t n_ = 0;
};

// Parses a real from characters with blanks already removed: optional sign,
// digits with an optional point, optional exponent (E/D letter with optional
// sign and digits, or a sign directly followed by digits). Without a point
// the last `implied` digits are decimals.
// Fast path: a number already in the form from_chars reads (digits with a
// point or without implied decimals, an optional E exponent) is converted in
// place. Returns false when the slow path must decide.
bool parse_real_direct(std::string_view s, int implied, double& v) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (is_digit(s[i])) {
      ++digits;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0 || (!point && implied != 0)) return false;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return false;
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    const std::size_t exp_digits = j;
    while (j < s.size() && is_digit(s[j])) ++j;
    if (j == exp_digits || j != s.size()) return false;
  }
  // from_chars takes no leading '+'; it reads a '-' itself.
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  const char* last = s.data() + s.size();
  const auto res = std::from_chars(first, last, v, std::chars_format::general);
  return res.ec == std::errc() && res.ptr == last;
}

// What the slow path read of a mantissa: its digit count, the significant
// digits kept of them, whether it had a point, and the power of ten its kept
// digits stand above the value (the digits after the point, zeros before the
// first significant one included, less the integer digits beyond the kept
// ones).
struct Mantissa {
  std::size_t digits = 0;
  std::size_t kept = 0;
  bool point = false;
  std::int64_t frac_digits = 0;
};

// Reads an optional sign, digits and at most one point from s at i into b,
// keeping the first 400 significant digits (zeros before the first non-zero
// digit are not kept: after the point they only scale the value; a mantissa
// of zeros alone keeps one); i ends at the first other character. False when
// b has no room left.
bool read_mantissa(std::string_view s, std::size_t& i, NumberBuilder& b, Mantissa& m) {
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') b.push('-');
    ++i;
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (is_digit(c)) {
      if (m.kept == 0 && c == '0') {
        if (m.point) ++m.frac_digits;  // a leading zero after the point
      } else if (m.kept < 400) {
        if (!b.push(c)) return false;
        ++m.kept;
        if (m.point) ++m.frac_digits;
      } else if (!m.point) {
        --m.frac_digits;  // integer digits beyond what is kept scale the value
      }
      ++m.digits;
    } else if (c == '.' && !m.point) {
      m.point = true;
    } else {
      break;
    }
  }
  return true;
}

// Reads the exponent that makes up the rest of s from i: an E or D letter
// (either case) with an optional sign, or a sign alone, then at least one
// digit; its magnitude stops growing once it reaches 100000. False when the
// rest is not of that form.
bool read_exponent(std::string_view s, std::size_t i, std::int64_t& exponent) {
  const char c = s[i];
  if (c == 'e' || c == 'E' || c == 'd' || c == 'D') {
    ++i;
  } else if (c != '+' && c != '-') {
    return false;
  }
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  std::size_t ed = 0;
  for (; i < s.size() && is_digit(s[i]); ++i, ++ed) {
    if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
  }
  if (ed == 0 || i != s.size()) return false;
  if (neg) exponent = -exponent;
  return true;
}

std::optional<double> parse_real(std::string_view s, int implied, NumberError& why) {
  why = NumberError::none;
  if (double v = 0.0; parse_real_direct(s, implied, v)) return v;
  why = NumberError::not_a_number;
  std::size_t i = 0;
  NumberBuilder b;
  Mantissa m;
  if (!read_mantissa(s, i, b, m) || m.digits == 0) return std::nullopt;
  if (m.kept == 0) b.push('0');  // the value is zero
  std::int64_t exponent = 0;
  if (i < s.size() && !read_exponent(s, i, exponent)) return std::nullopt;
  const std::int64_t scale = m.point ? m.frac_digits : static_cast<std::int64_t>(implied) + m.frac_digits;
  why = NumberError::none;
  return b.finish(exponent - scale, why);
}

std::optional<std::int64_t> parse_int(std::string_view s, NumberError& why) {
  why = NumberError::not_a_number;
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return std::nullopt;
  std::uint64_t v = 0;
  bool overflow = false;  // digits beyond the 64-bit range (the rest is still checked)
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(s[i] - '0');
    if (overflow || v > (static_cast<std::uint64_t>(INT64_MAX) + 1 - d) / 10) {
      overflow = true;
      continue;
    }
    v = v * 10 + d;
  }
  if (overflow || (!neg && v > static_cast<std::uint64_t>(INT64_MAX))) {
    why = NumberError::out_of_range;
    return std::nullopt;
  }
  why = NumberError::none;
  return neg ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

// Length of a UTF-8 sequence that starts with byte b and may start a
// printable character (0 for a byte that cannot start one).
std::size_t utf8_length(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Length of the valid UTF-8 sequence at the start of s (overlong forms,
// surrogates and code points above U+10FFFF excluded), or 0.
std::size_t valid_utf8_at(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  const std::size_t len = utf8_length(b0);
  if (len == 0 || s.size() < len) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  // Second byte: narrowed for E0 (no overlong), ED (no surrogates), F0 (no
  // overlong) and F4 (nothing above U+10FFFF).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 == 0xE0) lo = 0xA0;
  if (b0 == 0xED) hi = 0x9F;
  if (b0 == 0xF0) lo = 0x90;
  if (b0 == 0xF4) hi = 0x8F;
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  // U+0080..U+009F are control characters too.
  if (b0 == 0xC2 && b1 <= 0x9F) return 0;
  return len;
}

// Longest value text shown in a message; a longer one is cut (at a
// character boundary) and followed by "...".
constexpr std::size_t shown_token_length = 64;

// "'<token>' <what>", built by appending (concatenating temporaries trips a
// false -Wrestrict report of GCC 12).
std::string quoted(std::string_view tok, std::string_view what) {
  std::string s;
  bool cut = false;
  std::string escaped;
  if (tok.size() > shown_token_length) {
    std::size_t n = shown_token_length;
    while (n > 0 && (static_cast<unsigned char>(tok[n]) & 0xC0) == 0x80) --n;
    if (n > 0) {
      tok = tok.substr(0, n);
    } else {
      // No character starts within the limit (continuation bytes only): the
      // bytes are shown escaped instead of not at all.
      escaped = escape_unprintable(tok.substr(0, shown_token_length));
      tok = escaped;
    }
    cut = true;
  }
  s.reserve(tok.size() + what.size() + 6);
  s.push_back('\'');
  s.append(tok);
  if (cut) s.append("...");
  s.append("' ");
  s.append(what);
  return s;
}

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// What a byte is to a free-format value: a separator ends it (blanks, line
// ends and commas), a number byte can be part of a number (digits, sign,
// point, exponent letters), any other byte makes it no number.
enum class ByteClass : unsigned char { other, number, separator };
constexpr std::array<ByteClass, 256> byte_class = [] {
  std::array<ByteClass, 256> t{};
  for (unsigned char c : {' ', '\t', '\r', '\n', ','}) t[c] = ByteClass::separator;
  for (unsigned char c : std::string_view("0123456789+-.eEdD")) t[c] = ByteClass::number;
  return t;
}();

}  // namespace

std::optional<double> parse_real_token(std::string_view tok, NumberError* error) {
  NumberError why;
  const auto v = parse_real(tok, 0, why);
  if (error != nullptr) *error = why;
  return v;
}

std::optional<std::int64_t> parse_int_token(std::string_view tok, NumberError* error) {
  NumberError why;
  const auto v = parse_int(tok, why);
  if (error != nullptr) *error = why;
  return v;
}

void FreeFormatReader::resume(std::string_view text) {
  text_ = text;
  token_ = {};  // it pointed into the previous text
}

bool FreeFormatReader::skip_separators(ReadError& err) {
  // One comma may follow a value, a second one (a null value) is not
  // supported.
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == '\n') {
      ++line_;
      line_start_ = ++pos_;
    } else if (is_blank_char(c)) {
      ++pos_;
    } else if (c == ',') {
      if (comma_seen_ || !value_seen_) {
        err = {"empty value between separators", line_, static_cast<std::int64_t>(pos_ - line_start_ + 1)};
        return false;
      }
      comma_seen_ = true;
      ++pos_;
    } else {
      return true;
    }
  }
  err = {"end of file", line_, static_cast<std::int64_t>(pos_ - line_start_ + 1)};
  return false;
}

bool FreeFormatReader::value_decided(bool at_end) {
  std::size_t p = std::max(scanned_, pos_);
  for (; p < text_.size(); ++p) {
    if (byte_class[static_cast<unsigned char>(text_[p])] != ByteClass::number) return true;
  }
  scanned_ = p;
  return at_end;
}

bool FreeFormatReader::next_token(std::string_view& tok, ReadError& err) {
  token_ = {};
  if (!skip_separators(err)) return false;
  const std::size_t start = pos_;
  while (pos_ < text_.size() && byte_class[static_cast<unsigned char>(text_[pos_])] != ByteClass::separator) ++pos_;
  tok = text_.substr(start, pos_ - start);
  token_ = tok;
  token_column_ = static_cast<std::int64_t>(start - line_start_ + 1);
  value_seen_ = true;
  comma_seen_ = false;
  // A comma directly after the value (blanks aside) belongs to it.
  std::size_t p = pos_;
  while (p < text_.size() && is_blank_char(text_[p])) ++p;
  if (p < text_.size() && text_[p] == ',') {
    pos_ = p + 1;
    comma_seen_ = true;
  }
  return true;
}

bool FreeFormatReader::next_real(double& value, ReadError& err) {
  std::string_view tok;
  if (!next_token(tok, err)) return false;
  NumberError why;
  const auto v = parse_real(tok, 0, why);
  if (!v) {
    err = {quoted(tok, why == NumberError::out_of_range ? "is out of range" : "is not a real number"), line_,
           token_column_};
    return false;
  }
  value = *v;
  return true;
}

bool FreeFormatReader::next_int(std::int64_t& value, ReadError& err) {
  std::string_view tok;
  if (!next_token(tok, err)) return false;
  NumberError why;
  const auto v = parse_int(tok, why);
  if (!v) {
    err = {quoted(tok, why == NumberError::out_of_range ? "is out of range" : "is not an integer"), line_,
           token_column_};
    return false;
  }
  value = *v;
  return true;
}

void FreeFormatReader::skip_rest_of_line() {
  const void* nl = pos_ < text_.size() ? std::memchr(text_.data() + pos_, '\n', text_.size() - pos_) : nullptr;
  pos_ = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data()) : text_.size();
  if (pos_ < text_.size()) {
    ++pos_;
    ++line_;
    line_start_ = pos_;
  }
  value_seen_ = false;
  comma_seen_ = false;
}

bool FreeFormatReader::at_end() {
  std::size_t p = pos_;
  while (p < text_.size() && (text_[p] == '\n' || text_[p] == ',' || is_blank_char(text_[p]))) ++p;
  return p >= text_.size();
}

namespace {
// Copies the field without its blanks into buf; false when it does not fit.
template <std::size_t N>
bool strip_blanks(std::string_view field, char (&buf)[N], std::size_t& n) {
  n = 0;
  for (char c : field) {
    if (c == ' ') continue;
    if (n == N) return false;
    buf[n++] = c;
  }
  return true;
}
}  // namespace

std::optional<double> read_fixed_real(std::string_view field, int decimals, NumberError* error) {
  NumberError why = NumberError::none;
  std::optional<double> v;
  // Usual case: blanks only around the number, which is parsed in place.
  const std::size_t first = field.find_first_not_of(' ');
  char buf[256];
  std::size_t n = 0;
  if (first == std::string_view::npos) {
    v = 0.0;
  } else if (const std::string_view core = field.substr(first, field.find_last_not_of(' ') - first + 1);
             core.find(' ') == std::string_view::npos) {
    v = parse_real(core, decimals, why);
  } else if (!strip_blanks(field, buf, n)) {
    why = NumberError::not_a_number;
  } else {
    v = parse_real(std::string_view(buf, n), decimals, why);
  }
  if (error != nullptr) *error = why;
  return v;
}

std::optional<std::int64_t> read_fixed_int(std::string_view field, NumberError* error) {
  NumberError why = NumberError::none;
  std::optional<std::int64_t> v;
  char buf[64];
  std::size_t n = 0;
  if (!strip_blanks(field, buf, n)) {
    why = NumberError::not_a_number;
  } else if (n == 0) {
    v = 0;
  } else {
    v = parse_int(std::string_view(buf, n), why);
  }
  if (error != nullptr) *error = why;
  return v;
}

std::string_view fixed_field(std::string_view line, std::size_t first_column, std::size_t width, char* pad_buffer) {
  const std::size_t start = first_column - 1;
  if (start + width <= line.size()) return line.substr(start, width);
  const std::size_t have = start < line.size() ? line.size() - start : 0;
  if (have > 0) std::memcpy(pad_buffer, line.data() + start, have);
  std::memset(pad_buffer + have, ' ', width - have);
  return {pad_buffer, width};
}

bool format_fixed(double value, int width, int decimals, char* out) {
  const auto w = static_cast<std::size_t>(width);
  // Values this large never fit a field of the widths used here; checking
  // first keeps the buffer small.
  if (std::isfinite(value) && std::fabs(value) < 1e300) {
    char buf[512];
    // Exactly rounded like printf's %.<d>f, without its format parsing.
    const auto r = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, decimals);
    if (r.ec == std::errc()) {
      const auto n = static_cast<std::size_t>(r.ptr - buf);
      if (n <= w) {
        std::memset(out, ' ', w - n);
        std::memcpy(out + (w - n), buf, n);
        return true;
      }
    }
  }
  std::memset(out, '*', w);
  return false;
}

std::string escape_unprintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  static constexpr char hex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(static_cast<char>(b));
      ++i;
    } else if (const std::size_t len = b >= 0x80 ? valid_utf8_at(text.substr(i)) : 0; len > 0) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out.append("\\x");
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 0x0F]);
      ++i;
    }
  }
  return out;
}

std::string format_roundtrip(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof(buf), value);
  return std::string(buf, r.ptr);
}

}  // namespace tarn
