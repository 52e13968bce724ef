// Conversion of single values and arrays between unit texts: the decision to
// convert, the arithmetic per element kind, sections, zero extents, new
// storage, and the results that do not fit an integer kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tarn_utils/messages/messages.hpp"
#include "tarn_utils/unitconvert/unit_conversion.hpp"

namespace {

using namespace tarn;
using std::int16_t;
using std::int32_t;
using std::int64_t;
using std::int8_t;

const std::string tail = "Check required unit conversion\nAmend tarn_utils/tarn_unit_conversion as required\n";

// Equal values, NaN equal to NaN, and the sign of zero counts.
template <class T>
bool same(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return a == b && std::signbit(a) == std::signbit(b);
  } else {
    return a == b;
  }
}

class Convert : public ::testing::Test {
 protected:
  void SetUp() override { messages::reset_for_testing(); }
  void capture() { ::testing::internal::CaptureStdout(); }
  std::string captured() { return ::testing::internal::GetCapturedStdout(); }
};

// Whether a conversion runs, what unit_out holds afterwards and what is said.
// -0.0 tells the two roads apart: copied it stays -0.0, through the arithmetic
// with slope 1 it becomes +0.0.
TEST_F(Convert, UnitRules) {
  const struct {
    std::string in, out_before, out_after;
    double value, expected;
    std::string said;
  } cases[] = {
      {"", "kelvin", "      ", -0.0, -0.0, ""},
      {"   ", "kelvin", "      ", 5.0, 5.0, ""},
      {"kelvin", "", "", -0.0, -0.0, ""},
      {"kelvin", "    ", "kelv", -0.0, -0.0,
       " \nWARNING:  Unit kelvin does not fit unit_out of length 4: it holds 'kelv', the data stay in kelvin\n"},
      {"kelvin", "          ", "kelvin    ", -0.0, -0.0, ""},
      {"1", "m   ", "1   ", -0.0, -0.0, ""},
      {"1  ", "km", "1 ", -0.0, -0.0, ""},
      {"m", "1", "m", -0.0, -0.0, ""},
      {"kelvin", "kelvin   ", "kelvin   ", -0.0, -0.0, ""},
      {"Kelvin", "kelvin", "kelvin", -0.0, 0.0, ""},
      {"metres", "m", "m", -0.0, 0.0, ""},
      {"degC", "K   ", "K   ", -0.0, 273.15, ""},
      {"km", "m", "m", 1.5, 1500.0, ""},
      // Targets the source's group does not convert to: no conversion.
      {"km", "kelvin", "km    ", -0.0, -0.0, "WARNING: Unit kelvin not recognised for conversion from km.\n" + tail},
      {"rad", "degrees_north", "rad          ", 1.0, 1.0,
       "WARNING: Unit degrees_north not recognised for conversion from rad.\n" + tail},
      {"KM", "Furlong", "KM     ", 2.0, 2.0, "WARNING: Unit furlong not recognised for conversion from km.\n" + tail},
      {"ms", "s  ", "ms ", 3.0, 3.0, "WARNING: Unit s not recognised for conversion from ms.\n" + tail},
      // A source the vocabulary does not know: its own warning, no conversion.
      {"furlong", "m      ", "furlong", -0.0, -0.0, "WARNING: Unit furlong not recognised.\n" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.in + "' -> '" + c.out_before + "'");
    std::string unit_out = c.out_before;
    double result = 99.0;
    capture();
    ut_converts_eightbytereal(c.value, c.in, result, unit_out);
    EXPECT_EQ(captured(), c.said);
    EXPECT_EQ(unit_out, c.out_after);
    EXPECT_TRUE(same(result, c.expected)) << result;
  }
  EXPECT_EQ(msg_exit_status, 1);  // the warning of the cut unit text
}

// A unit text cut to fit unit_out may name another unit ("ms" cut to "m"):
// a warning through the message service says what unit_out holds and which
// unit the data are in. Trailing blanks of unit_in do not count, and an empty
// unit_out holds nothing to be misread.
TEST_F(Convert, UnitTextThatDoesNotFitUnitOut) {
  const std::string ms_warning =
      " \nWARNING:  Unit ms does not fit unit_out of length 1: it holds 'm', the data stay in ms\n";
  const struct {
    std::string in, out_before, out_after, said;
    int status;
  } cases[] = {
      {"ms", "1", "m", ms_warning, 1},
      {"ms", "s", "m", "WARNING: Unit s not recognised for conversion from ms.\n" + tail + ms_warning, 1},
      {"gp km", "   ", "gp ",
       " \nWARNING:  Unit gp km does not fit unit_out of length 3: it holds 'gp ', the data stay in gp km\n", 1},
      {"km   ", " ", "k", " \nWARNING:  Unit km does not fit unit_out of length 1: it holds 'k', the data stay in km\n",
       1},
      {"km", "  ", "km", "", 0},
      {"m   ", " ", "m", "", 0},
      {"kelvin", "", "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.in + "' -> '" + c.out_before + "'");
    messages::reset_for_testing();
    std::string unit_out = c.out_before;
    double result = 0.0;
    capture();
    ut_converts_eightbytereal(2.5, c.in, result, unit_out);
    EXPECT_EQ(captured(), c.said);
    EXPECT_EQ(unit_out, c.out_after);
    EXPECT_EQ(result, 2.5);
    EXPECT_EQ(msg_exit_status, c.status);
  }

  // The array members decide the same way.
  FArray<int32_t, 1> in({2}, 7), out({2});
  FArray<int32_t, 1> fresh;
  std::string unit_out = "1";
  capture();
  ut_converta_1d_fourbyteint(in, "ms", out, unit_out);
  EXPECT_EQ(unit_out, "m");
  unit_out = "1";
  ut_convertp_1d_fourbyteint(in, "ms", fresh, unit_out);
  EXPECT_EQ(unit_out, "m");
  EXPECT_EQ(captured(), ms_warning + ms_warning);
}

template <class T>
struct KindCase {
  T in;
  const char* from;
  const char* to;
  T out;
};

template <class T>
void check_kind(std::initializer_list<KindCase<T>> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(kind_name<T>()) + " " + c.from + " -> " + c.to + " of " + std::to_string(c.in));
    std::string unit_out = c.to;
    T result{};
    ut_converts<T>(c.in, c.from, result, unit_out);
    EXPECT_TRUE(same(result, c.out)) << +result << " expected " << +c.out;
  }
}

// Values in range: the arithmetic of each kind (rounding to 32 bits,
// truncation toward zero), and values that pass unchanged.
TEST_F(Convert, KindsInRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const int64_t big = (int64_t{1} << 53) + 1;
  check_kind<double>({{1.5, "km", "m", 1500.0},
                      {nan, "km", "m", nan},
                      {-0.0, "m", "m", -0.0},
                      {-0.0, "km", "", -0.0},
                      {100.0, "degC", "degF", 212.0}});
  check_kind<float>({{20.0f, "celsius", "kelvin", 293.15f},
                     {3e38f, "km", "m", inf},
                     {-3e38f, "km", "m", -inf},
                     {-0.0f, "1", "m", -0.0f},
                     {1.25f, "hpa", "pa", 125.0f},
                     {std::numeric_limits<float>::max(), "Kelvin", "kelvin", std::numeric_limits<float>::max()}});
  check_kind<int32_t>({{0, "kelvin", "celsius", -273},
                       {300, "kelvin", "celsius", 26},
                       {-5, "kelvin", "celsius", -278},
                       {2147483647, "kelvin", "celsius", 2147483373},
                       {7, "days", "hours", 168}});
  check_kind<int64_t>({{big, "m", "m", big},
                       {big, "", "m", big},
                       {big, "Kelvin", "kelvin", big - 1},
                       {9000000000000000, "km", "m", 9000000000000000000},
                       {-3, "minutes", "seconds", -180}});
  check_kind<int16_t>({{32, "km", "m", 32000}, {-32, "km", "m", -32000}, {1000, "m", "km", 1}, {-1999, "m", "km", -1}});
  check_kind<int8_t>({{2, "min", "s", 120}, {-2, "min", "s", -120}, {127, "", "x", 127}, {-128, "m", "km", 0}});
  EXPECT_EQ(msg_exit_status, 0);
}

// Integer results outside the kind saturate at its limits, with one warning
// per call through the message service.
TEST_F(Convert, IntegerResultsThatDoNotFit) {
  const int64_t i64max = std::numeric_limits<int64_t>::max(), i64min = std::numeric_limits<int64_t>::min();
  capture();
  check_kind<int8_t>({{1, "km", "m", 127}, {-1, "km", "m", -128}, {12, "hours", "minutes", 127}});
  check_kind<int16_t>({{40, "km", "m", 32767}, {-40, "km", "m", -32768}});
  check_kind<int32_t>({{3000000, "km", "m", 2147483647}, {-3000000, "km", "m", -2147483647 - 1}});
  check_kind<int64_t>({{9300000000000000, "km", "m", i64max}, {-9300000000000000, "km", "m", i64min}});
  const std::string said = captured();
  EXPECT_EQ(said.find(" \nWARNING:  1 value does not fit onebyteint after conversion from km to m: set to the "
                      "nearest limit of the kind (0 for NaN)\n"),
            0u);
  std::size_t warnings = 0;
  for (std::size_t p = said.find("WARNING:"); p != std::string::npos; p = said.find("WARNING:", p + 1)) ++warnings;
  EXPECT_EQ(warnings, 9u);  // one per call
  EXPECT_EQ(msg_exit_status, 1);

  messages::reset_for_testing();
  FArray<int8_t, 1> in({5}), out({5});
  const int8_t values[] = {1, -1, 0, 2, -2};
  for (int i = 1; i <= 5; ++i) in(i) = values[i - 1];
  std::string unit_out = "m";
  capture();
  ut_converta_1d_onebyteint(in, "km", out, unit_out);
  EXPECT_EQ(captured(),
            " \nWARNING:  4 values do not fit onebyteint after conversion from km to m: set to the nearest limit of "
            "the kind (0 for NaN)\n");
  const int8_t expected[] = {127, -128, 0, 127, -128};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(out(i), expected[i - 1]) << i;
  EXPECT_EQ(msg_exit_status, 1);
  EXPECT_EQ(unit_out, "m");
}

// Sections: every second element of a larger array written, the rest kept.
TEST_F(Convert, StridedSectionsRank1) {
  FArray<double, 1> src({15}, -1.0), big({10}, -7.0);
  for (int i = 0; i < 5; ++i) src(3 * i + 1) = i + 1;  // every third element is data
  FArrayView<const double, 1> in(src.data(), {5}, {3});
  FArrayView<double, 1> out(big.data(), {5}, {2});
  std::string unit_out = "m";
  ut_converta_1d_eightbytereal(in, "km", out, unit_out);
  for (int i = 1; i <= 10; ++i) {
    const int k = (i + 1) / 2;  // written element i (odd) holds data element k, whose value is k
    EXPECT_EQ(big(i), i % 2 == 1 ? 1000.0 * k : -7.0) << i;
  }
}

TEST_F(Convert, StridedSectionRank3) {
  FArray<int32_t, 3> in({2, 3, 4});
  for (int k = 1; k <= 4; ++k)
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 2; ++i) in(i, j, k) = i + 10 * j + 100 * k;
  FArray<int32_t, 3> big({4, 3, 5}, -7);
  // Every second element along the first dimension: big(2i-1, j, k).
  FArrayView<int32_t, 3> out(big.data(), {2, 3, 4}, {2, 4, 12});
  std::string unit_out = "m";
  ut_converta_3d_fourbyteint(in.view(), "km", out, unit_out);
  for (int k = 1; k <= 5; ++k)
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 4; ++i) {
        const bool written = i % 2 == 1 && k <= 4;
        EXPECT_EQ(big(i, j, k), written ? 1000 * ((i + 1) / 2 + 10 * j + 100 * k) : -7) << i << j << k;
      }
}

// Rank 7 into a larger array: the block of data_in's extents is written,
// the elements beyond it keep their values.
TEST_F(Convert, Rank7IntoLargerArray) {
  const Extents<7> ein{2, 1, 2, 1, 2, 1, 2}, eout{3, 2, 2, 1, 2, 2, 3};
  FArray<float, 7> in(ein), out(eout, -7.0f);
  int64_t n = 0;
  for (float& v : in.flat()) v = static_cast<float>(++n);  // column-major order 1, 2, ...
  std::string unit_out = "Pa";
  ut_converta_7d_fourbytereal(in, "hPa", out, unit_out);
  // Walk out's elements by their indices; element (i1..i7) of data_in is
  // number 1 + sum (i_k - 1) * prod(ein before k) in column-major order.
  for (int64_t flat = 0; flat < out.size(); ++flat) {
    std::array<int, 7> idx{};
    int64_t rest = flat, place = 1, number = 1;
    bool inside = true;
    for (int k = 0; k < 7; ++k) {
      idx[k] = static_cast<int>(rest % eout[k]) + 1;
      rest /= eout[k];
      inside = inside && idx[k] <= ein[k];
      number += (idx[k] - 1) * place;
      place *= ein[k];
    }
    const float got = out(idx[0], idx[1], idx[2], idx[3], idx[4], idx[5], idx[6]);
    EXPECT_EQ(got, inside ? 100.0f * static_cast<float>(number) : -7.0f) << flat;
  }
  EXPECT_EQ(unit_out, "Pa");
}

// Zero elements: nothing written, the unit rules still apply.
TEST_F(Convert, ZeroExtents) {
  FArray<double, 3> in({3, 0, 2});
  FArray<double, 3> out({3, 2, 2}, -7.0);
  std::string unit_out = "m      ";
  capture();
  ut_converta_3d_eightbytereal(in, "furlong", out, unit_out);
  EXPECT_EQ(captured(), "WARNING: Unit furlong not recognised.\n" + tail);
  EXPECT_EQ(unit_out, "furlong");
  for (double v : out.flat()) EXPECT_EQ(v, -7.0);
}

TEST_F(Convert, NewStorage) {
  // data_in with bounds other than 1; the result has lower bounds 1.
  FArray<int16_t, 2> in;
  in.allocate_bounds({0, -1}, {2, 0});
  int16_t v = 0;
  for (int16_t& e : in.flat()) e = ++v;
  FArray<int16_t, 2> out({5, 5}, int16_t{9});
  std::string unit_out = "m";
  ut_convertp_2d_twobyteint(in, "km", out, unit_out);
  ASSERT_TRUE(out.allocated());
  EXPECT_EQ(out.lbound(1), 1);
  EXPECT_EQ(out.lbound(2), 1);
  EXPECT_EQ(out.extent(1), 3);
  EXPECT_EQ(out.extent(2), 2);
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(out(i, j), 1000 * (i + 3 * (j - 1))) << i << j;

  // The same handle in and out.
  FArray<double, 1> a({3});
  a(1) = 0.0;
  a(2) = 100.0;
  a(3) = -40.0;
  unit_out = "degF";
  ut_convertp_1d_eightbytereal(a, "degC", a, unit_out);
  ASSERT_EQ(a.extent(1), 3);
  EXPECT_DOUBLE_EQ(a(1), 32.0);
  EXPECT_DOUBLE_EQ(a(2), 212.0);
  EXPECT_DOUBLE_EQ(a(3), -40.0);

  // No conversion: an exact copy.
  FArray<int64_t, 1> b({1}, (int64_t{1} << 53) + 1), c;
  unit_out = "m";
  ut_convertp_1d_eightbyteint(b, "", c, unit_out);
  EXPECT_EQ(c(1), (int64_t{1} << 53) + 1);
  EXPECT_EQ(unit_out, " ");

  // An extent 0: valid empty storage with that extent.
  FArray<double, 2> e({0, 4}), d({2, 2}, 1.0);
  unit_out = "m";
  ut_convertp_2d_eightbytereal(e, "km", d, unit_out);
  EXPECT_TRUE(d.allocated());
  EXPECT_EQ(d.extent(1), 0);
  EXPECT_EQ(d.extent(2), 4);
  EXPECT_EQ(d.size(), 0);
}

using ConvertDeathTest = Convert;

// data_out that does not cover data_in is a programming error, also when
// data_in has no elements: the shapes are checked before anything else.
TEST_F(ConvertDeathTest, DataOutTooSmall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FArray<double, 2> in({4, 3}, 1.0), out({4, 2});
  std::string unit_out = "m";
  EXPECT_EXIT(ut_converta_2d_eightbytereal(in, "km", out, unit_out), ::testing::ExitedWithCode(3),
              "^ \nFATAL ERROR \\(from ut_converta\\):  data_out extent 2 in dimension 2 is smaller than the "
              "data_in extent 3\n \n$");

  const struct {
    Extents<3> in, out;
    const char* said;
  } empty_cases[] = {
      {{3, 0, 2}, {3, 0, 1}, "data_out extent 1 in dimension 3 is smaller than the data_in extent 2"},
      {{0, 5, 1}, {0, 4, 1}, "data_out extent 4 in dimension 2 is smaller than the data_in extent 5"},
      {{2, 2, 0}, {1, 2, 0}, "data_out extent 1 in dimension 1 is smaller than the data_in extent 2"},
  };
  for (const auto& c : empty_cases) {
    FArray<double, 3> empty_in(c.in), small(c.out);
    unit_out = "m";
    EXPECT_EXIT(ut_converta_3d_eightbytereal(empty_in, "km", small, unit_out), ::testing::ExitedWithCode(3),
                std::string("^ \nFATAL ERROR \\(from ut_converta\\):  ") + c.said + "\n \n$");
  }
}

}  // namespace
