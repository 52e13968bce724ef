#include "tarn_utils/common/text_io.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace tarn {
namespace {

TEST(FixedReal, ImpliedDecimalsExponentsAndBlanks) {
  struct Case {
    const char* field;
    int d;
    double value;
  } cases[] = {
      {"      123456789", 10, 123456789e-10},  // six blanks and nine digits: implied decimals
      {"     123456789.", 10, 123456789.0},    // a point overrides them
      {"   12.5", 10, 12.5},
      {"", 8, 0.0},
      {"        ", 8, 0.0},
      {"1 2 3", 1, 12.3},  // blanks anywhere are ignored
      {"-1.5E3", 8, -1500.0},
      {"1.5d-2", 8, 0.015},
      {"1.5D+2", 8, 150.0},
      {"1.5-2", 8, 0.015},  // a sign directly after the digits starts the exponent
      {"15+2", 1, 150.0},   // implied decimals still apply with an exponent
      {"+.5", 3, 0.5},
      {"7.", 3, 7.0},
      {"-0", 3, -0.0},
      {"6378137.12345", 5, 6378137.12345},
      {"637813712345", 5, 6378137.12345},
      {"0.1", 8, 0.1},  // correctly rounded
      {"20200000.00000", 5, 20200000.0},
  };
  for (const auto& c : cases) {
    const auto v = read_fixed_real(c.field, c.d);
    ASSERT_TRUE(v.has_value()) << c.field;
    EXPECT_EQ(*v, c.value) << c.field;
    EXPECT_EQ(std::signbit(*v), std::signbit(c.value)) << c.field;
  }
}

TEST(FixedReal, NotNumbers) {
  for (const char* f :
       {"abc", "1.2.3", "nan", "inf", "0x1p3", "1e", "1e+", "--1", "1,5", "+", ".", "E5", "1.0Q5", "1e5x", "12a"}) {
    EXPECT_FALSE(read_fixed_real(f, 8).has_value()) << f;
  }
}

// A real read as a free-format token or as a fixed field, and what it gives.
struct RealCase {
  std::string text;
  int decimals;  // -1: free-format token
  NumberError why;
  double value;  // when read
};

void expect_reals(std::span<const RealCase> cases) {
  for (const auto& c : cases) {
    NumberError why = NumberError::none;
    const auto v = c.decimals < 0 ? parse_real_token(c.text, &why) : read_fixed_real(c.text, c.decimals, &why);
    EXPECT_EQ(why, c.why) << c.text;
    EXPECT_EQ(v.has_value(), c.why == NumberError::none) << c.text;
    if (v) {
      EXPECT_EQ(*v, c.value) << c.text;
      EXPECT_EQ(std::signbit(*v), std::signbit(c.value)) << c.text;
    }
  }
}

// Values beyond the range of their type are told from texts that are no
// number; below the smallest double a real reads as 0.
TEST(Numbers, OutOfRangeIsNotANumberOfItsOwn) {
  const std::string huge_mantissa = "1" + std::string(400, '0');  // 1e400
  const RealCase cases[] = {
      {"1e999", 8, NumberError::out_of_range, 0},
      {"-1.5D400", 8, NumberError::out_of_range, 0},
      {"2+308", 0, NumberError::out_of_range, 0},       // sign-led exponent: 2e308 > 1.797e308
      {"2+309", 1, NumberError::out_of_range, 0},       // one implied decimal: 0.2e309
      {"2+309", 2, NumberError::none, 2e307},           // two: 0.02e309
      {"  1 e 999 ", 5, NumberError::out_of_range, 0},  // blanks inside the field
      {"1e999", -1, NumberError::out_of_range, 0},
      {huge_mantissa + "e-50", -1, NumberError::out_of_range, 0},  // 1e350 despite the negative exponent
      {"1.7976931348623157e308", -1, NumberError::none, 1.7976931348623157e308},
      {"1e-999", 8, NumberError::none, 0.0},
      {"-1e-999", -1, NumberError::none, -0.0},
      {"0e999999", -1, NumberError::none, 0.0},
      {"0." + std::string(400, '0') + "1e-10", -1, NumberError::none, 0.0},
      {"1e999x", 8, NumberError::not_a_number, 0},
      {"1e999x", -1, NumberError::not_a_number, 0},
      {"abc", 8, NumberError::not_a_number, 0},
  };
  expect_reals(cases);
  struct IntCase {
    const char* text;
    NumberError why;
    std::int64_t value;
  } ints[] = {
      {"9223372036854775807", NumberError::none, INT64_MAX},   {"-9223372036854775808", NumberError::none, INT64_MIN},
      {"9223372036854775808", NumberError::out_of_range, 0},   {"-9223372036854775809", NumberError::out_of_range, 0},
      {"99999999999999999999", NumberError::out_of_range, 0},  {"99999999999999999999x", NumberError::not_a_number, 0},
      {"9 9999999999999999999", NumberError::out_of_range, 0},  // fixed field: blanks ignored
  };
  for (const auto& c : ints) {
    NumberError why = NumberError::none;
    const auto v = read_fixed_int(c.text, &why);
    EXPECT_EQ(why, c.why) << c.text;
    EXPECT_EQ(v.has_value(), c.why == NumberError::none) << c.text;
    if (v) {
      EXPECT_EQ(*v, c.value) << c.text;
    }
    if (std::string_view(c.text).find(' ') == std::string_view::npos) {
      NumberError why_token = NumberError::none;
      EXPECT_EQ(parse_int_token(c.text, &why_token), v) << c.text;
      EXPECT_EQ(why_token, c.why) << c.text;
    }
  }
}

// Zeros before the first non-zero digit are not significant: however many
// there are, the digits after them are kept (400 of them) and the value is
// the one written without them.
TEST(Numbers, LeadingZerosAreNotSignificant) {
  const std::string zeros(401, '0');
  const RealCase cases[] = {
      {zeros + "1575420000D0", -1, NumberError::none, 1575420000.0},
      {"-" + zeros + zeros + "1.5D0", -1, NumberError::none, -1.5},
      {"+" + zeros + "15+2", -1, NumberError::none, 1500.0},                        // sign-led exponent
      {"0." + std::string(450, '0') + "125D452", -1, NumberError::none, 12.5},      // zeros after the point scale
      {zeros + "1" + std::string(399, '0') + "D-399", -1, NumberError::none, 1.0},  // 400 significant digits
      {zeros + "1" + std::string(450, '0') + ".5D-450", -1, NumberError::none, 1.0},
      {zeros + "1D999", -1, NumberError::out_of_range, 0},
      {"-" + zeros + "D7", -1, NumberError::none, -0.0},
      {zeros + "." + zeros + "D-99999", -1, NumberError::none, 0.0},
      {"000000015+2", 2, NumberError::none, 15.0},  // fixed field with implied decimals
  };
  expect_reals(cases);
}

TEST(FixedInt, DigitsAndSign) {
  EXPECT_EQ(read_fixed_int(" 7"), 7);
  EXPECT_EQ(read_fixed_int("  "), 0);
  EXPECT_EQ(read_fixed_int("-3"), -3);
  EXPECT_EQ(read_fixed_int("1 2"), 12);
  EXPECT_FALSE(read_fixed_int("1.").has_value());
  EXPECT_FALSE(read_fixed_int("x").has_value());
  EXPECT_FALSE(read_fixed_int("-").has_value());
  EXPECT_FALSE(read_fixed_int("99999999999999999999").has_value());
}

TEST(FixedField, ShortLinesArePaddedWithBlanks) {
  char pad[32];
  const std::string_view line = "abcdefgh";
  EXPECT_EQ(fixed_field(line, 1, 3, pad), "abc");
  EXPECT_EQ(fixed_field(line, 7, 4, pad), "gh  ");
  EXPECT_EQ(fixed_field(line, 12, 3, pad), "   ");
}

TEST(FreeFormat, HeaderOverLinesWithCommasAndExponents) {
  const std::string text = "  100, -1\n 1.57542D9 ,1.2276e+09  trailing words\nnext line\n";
  FreeFormatReader r(text);
  ReadError e;
  std::int64_t n = 0, dir = 0;
  double f1 = 0, f2 = 0;
  ASSERT_TRUE(r.next_int(n, e));
  ASSERT_TRUE(r.next_int(dir, e));
  ASSERT_TRUE(r.next_real(f1, e));
  ASSERT_TRUE(r.next_real(f2, e));
  EXPECT_EQ(n, 100);
  EXPECT_EQ(dir, -1);
  EXPECT_EQ(f1, 1.57542e9);
  EXPECT_EQ(f2, 1.2276e9);
  r.skip_rest_of_line();
  EXPECT_EQ(r.rest(), "next line\n");
  EXPECT_EQ(r.line(), 3);
}

// n bytes 0x80 as the escaped text "\x80" each.
std::string escaped_80(int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += "\\x80";
  return s;
}

TEST(FreeFormat, ErrorsNameLineAndColumn) {
  struct Case {
    std::string text;
    bool as_int;
    std::string what;
    int line, column;
  } cases[] = {
      {"1\n  x2", false, "'x2' is not a real number", 2, 3},
      {"1\n  2.5", true, "'2.5' is not an integer", 2, 3},
      {"   ", false, "end of file", 1, 4},
      {"1,,2", false, "empty value between separators", 1, 3},
      {"nan", false, "'nan' is not a real number", 1, 1},
      {"3*1.0", false, "'3*1.0' is not a real number", 1, 1},
      {"2 1e999", false, "'1e999' is out of range", 1, 3},
      {"-2.5d-400, 1E400", false, "'1E400' is out of range", 1, 12},  // underflow reads as -0
      {"1\n99999999999999999999", true, "'99999999999999999999' is out of range", 2, 1},
      {"1\n-9223372036854775809", true, "'-9223372036854775809' is out of range", 2, 1},
      // Long values are shown cut after 64 characters (not inside a character).
      {"1 1234567890123456789012345678901234567890123456789012345678901234567890x", false,
       "'1234567890123456789012345678901234567890123456789012345678901234...' is not a real number", 1, 3},
      {"1 123456789012345678901234567890123456789012345678901234567890123\xC3\xA9x", false,
       "'123456789012345678901234567890123456789012345678901234567890123...' is not a real number", 1, 3},
      // No character starts within the 64 bytes: they are shown escaped.
      {"1 " + std::string(70, '\x80'), false, "'" + escaped_80(64) + "...' is not a real number", 1, 3},
      {"1 \xC3" + std::string(70, '\x80'), false, "'\xC3\x80" + escaped_80(62) + "...' is not a real number", 1, 3},
  };
  for (const auto& c : cases) {
    FreeFormatReader r(c.text);
    ReadError e;
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
      if (c.as_int) {
        std::int64_t v;
        ok = r.next_int(v, e);
      } else {
        double v;
        ok = r.next_real(v, e);
      }
    }
    EXPECT_FALSE(ok) << c.text;
    EXPECT_EQ(e.what, c.what) << c.text;
    EXPECT_EQ(e.line, c.line) << c.text;
    EXPECT_EQ(e.column, c.column) << c.text;
  }
}

TEST(FreeFormat, ExactConversion) {
  // Each text must give exactly the double nearest to its decimal value.
  const char* texts[] = {"0.1",
                         "-0.484165371736E-03",
                         "2.2250738585072014e-308",
                         "1.7976931348623157e308",
                         "4.9e-324",
                         "123456789012345678901234567890",
                         "9007199254740993"};
  for (const char* t : texts) {
    const auto v = parse_real_token(t);
    ASSERT_TRUE(v.has_value()) << t;
    EXPECT_EQ(*v, std::strtod(t, nullptr)) << t;
  }
  EXPECT_FALSE(parse_real_token("1e400").has_value());
  EXPECT_EQ(parse_real_token("1e-400"), 0.0);
}

TEST(FormatFixed, RoundedRightJustifiedOrAsterisks) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {1.5, "          1.50000000"},
      {-12345.123456789, "     -12345.12345679"},
      {0.000000005, "          0.00000001"},  // rounded (5e-9 lies just above the tie)
      {99999999999.0, "99999999999.00000000"},
      {-99999999999.0, "********************"},
      {1e300, "********************"},
      {std::numeric_limits<double>::quiet_NaN(), "********************"},
      {std::numeric_limits<double>::infinity(), "********************"},
  };
  for (const auto& c : cases) {
    char out[21] = {};
    const bool fits = format_fixed(c.v, 20, 8, out);
    EXPECT_EQ(std::string(out, 20), c.text) << c.v;
    EXPECT_EQ(fits, c.text[0] != '*') << c.v;
  }
}

// Bytes that would not show as one printable line become \xNN; printable
// ASCII (the backslash included) and valid UTF-8 stay as they are.
TEST(EscapeUnprintable, ControlBytesAndInvalidUtf8) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain text, 1.5e9 \\ \"q\" ~", "plain text, 1.5e9 \\ \"q\" ~"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\t\n\r\x1b[31m\x7f", "\\x09\\x0A\\x0D\\x1B[31m\\x7F"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0"},
      {"\xC2\x85\xC2\x9F", "\\xC2\\x85\\xC2\\x9F"},           // C1 controls U+0085, U+009F
      {"\xFF\xFE", "\\xFF\\xFE"},                             // never in UTF-8
      {"\xC3(", "\\xC3("},                                    // lead byte without its continuation
      {"\xE2\x82", "\\xE2\\x82"},                             // sequence cut by the end
      {"\xC0\xAF\xE0\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF"},  // overlong forms
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                    // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},           // above U+10FFFF
      {"\x80\xC3\xA9", "\\x80\xC3\xA9"},                      // stray continuation, then a character
  };
  for (const auto& c : cases) EXPECT_EQ(escape_unprintable(c.in), c.out) << c.in;
}

TEST(FormatRoundtrip, ReadsBackExactly) {
  for (double v : {0.1, 1.0 / 3.0, -6378137.0, 1e-300, 52.123456789012345}) {
    EXPECT_EQ(std::strtod(format_roundtrip(v).c_str(), nullptr), v);
  }
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// The fixed-point field agrees with printf's exactly rounded conversion for
// values of every magnitude the output sees, ties and near-ties included.
TEST(FormatFixed, AgreesWithPrintf) {
  std::vector<double> values = {0.5e-8, 1.5e-8, 2.5e-8, -0.125, 0.375e-8, 1234.000000005, -0.0, 1e11 - 0.005};
  std::uint64_t x = 88172645463325252ULL;
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const double mant = static_cast<double>(x >> 11) / 9007199254740992.0;  // [0, 1)
    const double v = (mant - 0.5) * std::pow(10.0, static_cast<double>(i % 14) - 3.0);
    values.push_back(v);
  }
  for (double v : values) {
    char ours[20];
    char ref[64];
    std::snprintf(ref, sizeof(ref), "%20.8f", v);
    format_fixed(v, 20, 8, ours);
    ASSERT_EQ(std::string(ours, 20), std::string(ref)) << v;
  }
}

}  // namespace
}  // namespace tarn
