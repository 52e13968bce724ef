// test-deps: tarn_common
#include "tarn_utils/common/text_io.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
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
      {"1 2 3", 1, 12.3},            // blanks anywhere are ignored
      {"-1.5E3", 8, -1500.0},
      {"1.5d-2", 8, 0.015},
      {"1.5D+2", 8, 150.0},
      {"1.5-2", 8, 0.015},           // a sign directly after the digits starts the exponent
      {"15+2", 1, 150.0},            // implied decimals still apply with an exponent
      {"+.5", 3, 0.5},
      {"7.", 3, 7.0},
      {"-0", 3, -0.0},
      {"6378137.12345", 5, 6378137.12345},
      {"637813712345", 5, 6378137.12345},
      {"0.1", 8, 0.1},               // correctly rounded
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
  for (const char* f : {"abc", "1.2.3", "nan", "inf", "0x1p3", "1e", "1e+", "--1", "1,5", "+", ".", "E5", "1.0Q5",
                        "1e5x", "12a"}) {
    EXPECT_FALSE(read_fixed_real(f, 8).has_value()) << f;
  }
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

TEST(FreeFormat, ErrorsNameLineAndColumn) {
  struct Case {
    const char* text;
    bool as_int;
    const char* what;
    int line, column;
  } cases[] = {
      {"1\n  x2", false, "'x2' is not a real number", 2, 3},
      {"1\n  2.5", true, "'2.5' is not an integer", 2, 3},
      {"   ", false, "end of file", 1, 4},
      {"1,,2", false, "empty value between separators", 1, 3},
      {"nan", false, "'nan' is not a real number", 1, 1},
      {"3*1.0", false, "'3*1.0' is not a real number", 1, 1},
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
  const char* texts[] = {"0.1", "-0.484165371736E-03", "2.2250738585072014e-308", "1.7976931348623157e308",
                         "4.9e-324", "123456789012345678901234567890", "9007199254740993"};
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
