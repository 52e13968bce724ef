#include "tarn_utils/common/text_io.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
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
  std::optional<double> finish(std::int64_t exponent) {
    buf_[n_++] = 'e';
    auto r = std::to_chars(buf_.data() + n_, buf_.data() + buf_.size(), exponent);
    n_ = static_cast<std::size_t>(r.ptr - buf_.data());
    double v = 0.0;
    auto res = std::from_chars(buf_.data(), buf_.data() + n_, v, std::chars_format::scientific);
    if (res.ec == std::errc::result_out_of_range) {
      // Beyond the double range: from_chars leaves v untouched. Decide by the
      // exponent's sign: overflow is no representable number, underflow is 0.
      if (exponent < 0) return buf_[0] == '-' ? -0.0 : 0.0;
      return std::nullopt;
    }
    if (res.ec != std::errc() || res.ptr != buf_.data() + n_) return std::nullopt;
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

std::optional<double> parse_real(std::string_view s, int implied) {
  if (double v = 0.0; parse_real_direct(s, implied, v)) return v;
  std::size_t i = 0;
  NumberBuilder b;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') b.push('-');
    ++i;
  }
  std::size_t digits = 0;
  bool point = false;
  std::int64_t frac_digits = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (is_digit(c)) {
      if (digits < 400) {
        if (!b.push(c)) return std::nullopt;
        if (point) ++frac_digits;
      } else if (!point) {
        --frac_digits;  // integer digits beyond what is kept scale the value
      }
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < s.size()) {
    const char c = s[i];
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D') {
      ++i;
    } else if (c != '+' && c != '-') {
      return std::nullopt;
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
    if (ed == 0 || i != s.size()) return std::nullopt;
    if (neg) exponent = -exponent;
  }
  const std::int64_t scale = point ? frac_digits : static_cast<std::int64_t>(implied) + frac_digits;
  return b.finish(exponent - scale);
}

std::optional<std::int64_t> parse_int(std::string_view s) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return std::nullopt;
  std::uint64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(s[i] - '0');
    if (v > (static_cast<std::uint64_t>(INT64_MAX) + 1 - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  if (!neg && v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return neg ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

// "'<token>' <what>", built by appending (concatenating temporaries trips a
// false -Wrestrict report of GCC 12).
std::string quoted(std::string_view tok, std::string_view what) {
  std::string s;
  s.reserve(tok.size() + what.size() + 3);
  s.push_back('\'');
  s.append(tok);
  s.append("' ");
  s.append(what);
  return s;
}

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Characters that end a free-format value: blanks, line ends and commas.
constexpr std::array<bool, 256> ends_token = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {' ', '\t', '\r', '\n', ','}) t[c] = true;
  return t;
}();

}  // namespace

std::optional<double> parse_real_token(std::string_view tok) { return parse_real(tok, 0); }
std::optional<std::int64_t> parse_int_token(std::string_view tok) { return parse_int(tok); }

bool FreeFormatReader::next_token(std::string_view& tok, ReadError& err) {
  // Skip blanks and line ends; one comma may follow a value, a second one
  // (a null value) is not supported.
  bool comma_seen = comma_after_value_;
  comma_after_value_ = false;
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == '\n') {
      ++line_;
      line_start_ = ++pos_;
    } else if (is_blank_char(c)) {
      ++pos_;
    } else if (c == ',') {
      if (comma_seen || !value_seen_) {
        err = {"empty value between separators", line_, static_cast<std::int64_t>(pos_ - line_start_ + 1)};
        return false;
      }
      comma_seen = true;
      ++pos_;
    } else {
      break;
    }
  }
  if (pos_ >= text_.size()) {
    err = {"end of file", line_, static_cast<std::int64_t>(pos_ - line_start_ + 1)};
    return false;
  }
  const std::size_t start = pos_;
  while (pos_ < text_.size() && !ends_token[static_cast<unsigned char>(text_[pos_])]) ++pos_;
  tok = text_.substr(start, pos_ - start);
  token_column_ = static_cast<std::int64_t>(start - line_start_ + 1);
  value_seen_ = true;
  // A comma directly after the value (blanks aside) belongs to it.
  std::size_t p = pos_;
  while (p < text_.size() && is_blank_char(text_[p])) ++p;
  if (p < text_.size() && text_[p] == ',') {
    pos_ = p + 1;
    comma_after_value_ = true;
  }
  return true;
}

bool FreeFormatReader::next_real(double& value, ReadError& err) {
  std::string_view tok;
  if (!next_token(tok, err)) return false;
  const auto v = parse_real(tok, 0);
  if (!v) {
    err = {quoted(tok, "is not a real number"), line_, token_column_};
    return false;
  }
  value = *v;
  return true;
}

bool FreeFormatReader::next_int(std::int64_t& value, ReadError& err) {
  std::string_view tok;
  if (!next_token(tok, err)) return false;
  const auto v = parse_int(tok);
  if (!v) {
    err = {quoted(tok, "is not an integer"), line_, token_column_};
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
  comma_after_value_ = false;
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

std::optional<double> read_fixed_real(std::string_view field, int decimals) {
  // Usual case: blanks only around the number, which is parsed in place.
  const std::size_t first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0.0;
  const std::string_view core = field.substr(first, field.find_last_not_of(' ') - first + 1);
  if (core.find(' ') == std::string_view::npos) return parse_real(core, decimals);
  char buf[256];
  std::size_t n = 0;
  if (!strip_blanks(field, buf, n)) return std::nullopt;
  if (n == 0) return 0.0;
  return parse_real(std::string_view(buf, n), decimals);
}

std::optional<std::int64_t> read_fixed_int(std::string_view field) {
  char buf[64];
  std::size_t n = 0;
  if (!strip_blanks(field, buf, n)) return std::nullopt;
  if (n == 0) return 0;
  return parse_int(std::string_view(buf, n));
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

std::string format_roundtrip(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof(buf), value);
  return std::string(buf, r.ptr);
}

bool read_file(const std::string& path, std::string& contents) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  contents.clear();
  char chunk[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof(chunk), f)) > 0) contents.append(chunk, got);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

}  // namespace tarn
