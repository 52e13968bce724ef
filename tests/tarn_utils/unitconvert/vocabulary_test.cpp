// The unit vocabulary: every conversion of the table once, checked against the
// table's printed values and against the physical definitions of the units,
// and the odd unit texts (case, "since" clauses, NUL bytes, blanks).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "tarn_utils/messages/messages.hpp"
#include "tarn_utils/unitconvert/unit_conversion.hpp"

namespace {

using tarn::tarn_unit_conversion;

// A unit as value_SI = value * scale + shift.
struct Phys {
  // Factor that turns a value in this unit into its SI value; for DEG it is pi/180, so 90 degrees
  // becomes pi/2 radians, and the expected slope between two units is the source scale divided by
  // the target scale.
  double scale;
  // Added after scaling. It is nonzero only for CEL and FAH, whose SI value is in kelvin: 0 degC
  // gives 0 * 1 + 273.15 = 273.15.
  double shift;
};
// Written out in double so that pi / 180 and 180 / pi match the radian slopes printed in the
// table.
constexpr double pi = 3.141592653589793;
constexpr double mile = 1609.344;  // international mile in metres
// EAST and WEST differ only in the sign of the scale, so east to west gives the slope 1 / -1 = -1
// and the shift stays 0.
const Phys DEG{pi / 180.0, 0}, RAD{1, 0}, EAST{1, 0}, WEST{-1, 0};
const Phys KM{1000, 0}, M{1, 0}, CM{0.01, 0}, MM{0.001, 0}, GPKM{1000, 0}, GPM{1, 0};
const Phys DAY{86400, 0}, HOUR{3600, 0}, MIN{60, 0}, SEC{1, 0};
// Every speed is in metres per second. MPS_MI is miles per second, so its scale is the mile
// itself, and MH is metres per hour, scale 1/3600.
const Phys MPH{mile / 3600.0, 0}, MPS_MI{mile, 0}, KMH{1000.0 / 3600.0, 0}, KMS{1000, 0}, MH{1.0 / 3600.0, 0}, MS{1, 0};
const Phys ATM{101325, 0}, HPA{100, 0}, PA{1, 0};
// Fahrenheit to kelvin is (F - 32) * 5/9 + 273.15, multiplied out into scale 5/9 and shift about
// 255.372; 212 F gives 117.78 + 255.37 = 373.15 K.
const Phys CEL{1, 273.15}, FAH{5.0 / 9.0, 273.15 - 32.0 * 5.0 / 9.0}, KEL{1, 0};
// One per cubic centimetre is 1e6 per cubic metre. GKG is 0.001 because 1 g/kg is 0.001 kg/kg,
// while GG and KGKG are both 1.
const Phys PCM3{1e6, 0}, PM3{1, 0}, GG{1, 0}, GKG{0.001, 0}, KGKG{1, 0};

// slope and offset are the values printed in the vocabulary's table, compared bit for bit with the
// call's output; pf and pt give the physical check of those same digits.
struct Row {
  const char* from;
  const char* to;
  double slope;
  double offset;
  Phys pf, pt;
  // When present, the printed slope must also equal this double-precision quotient exactly, e.g.
  // 1.0 / 24 for hours to days.
  double quotient;  // the slope written as a quotient, NaN when none
};
// A NaN marks a row with no quotient; it is tested with std::isnan because NaN never compares
// equal.
const double none = NAN;

// One case per conversion of the vocabulary, with the values as printed in
// its table; names vary across each group.
const Row rows[] = {
    {"degrees_north", "radians", 0.017453292519943295, 0, DEG, RAD, pi / 180},
    {"degrees_east", "degree_w", -1, 0, EAST, WEST, none},
    {"degreesw", "degreese", -1, 0, WEST, EAST, none},
    {"rad", "degrees_t", 57.29577951308232, 0, RAD, DEG, 180 / pi},
    {"km", "centimetres", 100000, 0, KM, CM, none},
    {"kilometres", "m", 1000, 0, KM, M, none},
    {"kilometer", "millimeter", 1000000, 0, KM, MM, none},
    {"meters", "cm", 100, 0, M, CM, none},
    {"m", "kilometre", 0.001, 0, M, KM, none},
    {"metre", "mm", 1000, 0, M, MM, none},
    {"gp km", "geopotential metres", 1000, 0, GPKM, GPM, none},
    {"gpm", "gpkm", 0.001, 0, GPM, GPKM, none},
    {"days", "hour", 24, 0, DAY, HOUR, none},
    {"day", "minutes", 1440, 0, DAY, MIN, none},
    {"days", "s", 86400, 0, DAY, SEC, none},
    {"h", "days", 0.041666666666666664, 0, HOUR, DAY, 1.0 / 24},
    {"hours", "min", 60, 0, HOUR, MIN, none},
    {"hour", "sec", 3600, 0, HOUR, SEC, none},
    {"minute", "day", 0.0006944444444444445, 0, MIN, DAY, 1.0 / 1440},
    {"min", "h", 0.016666666666666666, 0, MIN, HOUR, 1.0 / 60},
    {"minutes", "seconds", 60, 0, MIN, SEC, none},
    {"s", "days", 0.000011574074074074073, 0, SEC, DAY, 1.0 / 86400},
    {"sec", "hours", 0.0002777777777777778, 0, SEC, HOUR, 1.0 / 3600},
    {"second", "minute", 0.016666666666666666, 0, SEC, MIN, 1.0 / 60},
    {"mile / h", "miles/second", 0.0002777777777777778, 0, MPH, MPS_MI, 1.0 / 3600},
    {"mile/hour", "km/h", 1.60934, 0, MPH, KMH, none},
    {"miles / hours", "km / s", 0.00044704, 0, MPH, KMS, none},
    {"miles/hours", "m/h", 1609.34, 0, MPH, MH, none},
    {"mile / hour", "m/s", 0.44704, 0, MPH, MS, none},
    {"mile/s", "miles/hour", 3600, 0, MPS_MI, MPH, none},
    {"mile / second", "kilometres/hours", 5793.64, 0, MPS_MI, KMH, none},
    {"miles / seconds", "kilometer/second", 1.60934, 0, MPS_MI, KMS, none},
    {"miles/seconds", "metres / hours", 5793640, 0, MPS_MI, MH, none},
    {"mile/second", "meters/seconds", 1609.34, 0, MPS_MI, MS, none},
    {"km/hour", "mile/h", 0.621371, 0, KMH, MPH, none},
    {"kilometers / hours", "mile / s", 0.000172603, 0, KMH, MPS_MI, none},
    {"kilometre/hour", "km/second", 0.0002777777777777778, 0, KMH, KMS, 1.0 / 3600},
    {"km / hours", "meter/hour", 1000, 0, KMH, MH, none},
    {"kilometres / hour", "metre/second", 0.2777777777777778, 0, KMH, MS, 1 / 3.6},
    {"km/s", "miles / hours", 2236.94, 0, KMS, MPH, none},
    {"kilometre / second", "miles/seconds", 0.621371, 0, KMS, MPS_MI, none},
    {"kilometres/seconds", "km/hour", 3600, 0, KMS, KMH, none},
    {"km / second", "m/hour", 3600000, 0, KMS, MH, none},
    {"kilometers/seconds", "m / s", 1000, 0, KMS, MS, none},
    {"m/h", "miles/hour", 0.000621371, 0, MH, MPH, none},
    {"meters / hours", "mile/second", 0.000000172603, 0, MH, MPS_MI, none},
    {"metres/hour", "km / hour", 0.001, 0, MH, KMH, none},
    {"m / hour", "kilometre/second", 0.00000027777777777777776, 0, MH, KMS, 1.0 / 3600000},
    {"meter / hour", "m/second", 0.0002777777777777778, 0, MH, MS, 1.0 / 3600},
    {"m/s", "mile / hour", 2.23694, 0, MS, MPH, none},
    {"metres / seconds", "miles / second", 0.000621371, 0, MS, MPS_MI, none},
    {"meters/second", "km/h", 3.6, 0, MS, KMH, none},
    {"m / second", "kilometres / seconds", 0.001, 0, MS, KMS, none},
    {"metre/second", "metres/hours", 3600, 0, MS, MH, none},
    {"atm", "hpa", 1013.25, 0, ATM, HPA, none},
    {"atmospheres", "pascals", 101325, 0, ATM, PA, none},
    {"mb", "atmosphere", 0.000986923, 0, HPA, ATM, none},
    {"millibars", "pa", 100, 0, HPA, PA, none},
    {"pascal", "atm", 0.00000986923, 0, PA, ATM, none},
    {"pa", "millibar", 0.01, 0, PA, HPA, none},
    {"degc", "degree_f", 1.8, 32, CEL, FAH, none},
    {"degrees celsius", "k", 1, 273.15, CEL, KEL, none},
    {"deg farenheit", "deg_c", 0.555556, -17.7778, FAH, CEL, none},
    {"degreesf", "degrees kelvin", 0.555556, 255.372, FAH, KEL, none},
    {"kelvin", "degree celsius", 1, -273.15, KEL, CEL, none},
    {"deg_k", "farenheit", 1.8, -459.67, KEL, FAH, none},
    {"/cm3", "per m3", 1000000, 0, PCM3, PM3, none},
    {"metre-3", "centimeter-3", 0.000001, 0, PM3, PCM3, none},
    {"g/g", "grams / kilograms", 1000, 0, GG, GKG, none},
    {"g / kg", "gram/gram", 0.001, 0, GKG, GG, none},
    {"grams/kilograms", "kilograms / kilograms", 0.001, 0, GKG, KGKG, none},
    {"kg/kg", "g/kilogram", 1000, 0, KGKG, GKG, none},
};

class Vocabulary : public ::testing::Test {
 protected:
  // The message state is reset so that each test starts with msg_exit_status at 0.
  void SetUp() override { tarn::messages::reset_for_testing(); }
  // Runs the vocabulary with the standard output captured.
  std::string convert(std::string_view from, std::string_view to, double& slope, double& offset) {
    // -42 is a sentinel: a call that left slope or offset unwritten would fail every expectation
    // below.
    slope = offset = -42.0;
    ::testing::internal::CaptureStdout();
    // Any warning goes straight to standard output, which is why it is captured here and not read
    // from the message service.
    tarn_unit_conversion(from, to, slope, offset);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(Vocabulary, EveryConversionOfTheTable) {
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.from) + " -> " + r.to);
    double slope, offset;
    // A conversion the table lists prints nothing.
    EXPECT_EQ(convert(r.from, r.to, slope, offset), "");
    // Exact equality: the call must return the table's digits, not a value derived from them.
    EXPECT_EQ(slope, r.slope);
    EXPECT_EQ(offset, r.offset);
    if (!std::isnan(r.quotient)) {
      EXPECT_EQ(r.slope, r.quotient);
    }
  }
  // Known conversions raise no status through the message service.
  EXPECT_EQ(tarn::msg_exit_status, 0);
}

// The printed values agree with the definitions of the units to their six
// significant digits (exact ones exactly: pressure, length, time, kelvin).
TEST(VocabularyPhysics, ConstantsRightToTheirDigits) {
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.from) + " -> " + r.to);
    // Derived from the definitions, e.g. km to cm: 1000 / 0.01 = 100000.
    const double slope = r.pf.scale / r.pt.scale;
    // The difference of the shifts, expressed in target units; degC to degF: (273.15 - 255.372) /
    // (5/9) = 32.
    const double offset = (r.pf.shift - r.pt.shift) / r.pt.scale;
    // A relative bound of 5e-6 allows six significant digits: mile/hour to km/h prints 1.60934
    // against 1.609344, a relative gap of about 2.5e-6.
    EXPECT_LE(std::fabs(r.slope - slope), 5e-6 * std::fabs(slope));
    // A zero derived offset would make the relative bound zero too, so the printed offset must be
    // exactly 0.
    if (offset == 0) {
      EXPECT_EQ(r.offset, 0.0);
    } else {
      EXPECT_LE(std::fabs(r.offset - offset), 5e-6 * std::fabs(offset));
    }
  }
  // A few that the table must hold exactly.
  double slope, offset;
  // Pairs whose result must hold to 1e-12 relative, e.g. 100 mile/hour times 0.44704 gives 44.704
  // m/s.
  const struct {
    const char* from;
    const char* to;
    double v_in, v_out;
  } exact[] = {{"hPa", "Pa", 1013.25, 101325},    {"degC", "K", 0, 273.15}, {"km", "m", 8.5, 8500},
               {"mile/hour", "m/s", 100, 44.704}, {"atm", "Pa", 1, 101325}, {"K", "degC", 373.15, 100}};
  for (const auto& e : exact) {
    tarn_unit_conversion(e.from, e.to, slope, offset);
    EXPECT_NEAR(e.v_in * slope + offset, e.v_out, 1e-12 * std::fabs(e.v_out)) << e.from << " -> " << e.to;
  }
}

// The second and third lines printed after every "not recognised" warning.
const char* const warn2 = "Check required unit conversion\nAmend tarn_utils/tarn_unit_conversion as required\n";

struct OddCase {
  std::string from;
  std::string to;
  double slope;
  double offset;
  // A blank source also warns, but with nothing shown, giving "Unit  not recognised." with two
  // blanks.
  std::string shown;  // the unit shown in the warning; empty: no warning
  const char* note;
};

TEST_F(Vocabulary, OddUnitTexts) {
  using namespace std::string_literals;
  // The same value as the rad to degrees_t slope in the table.
  const double r2d = 57.29577951308232;
  // Where the vocabulary finds no conversion, slope 1 and offset 0 come back, as with ms to s,
  // even when no warning is printed.
  const OddCase cases[] = {
      {"Days since 2000-01-01 00:00:00", "hours", 24, 0, "", "case folds, clause cut"},
      {"DEGC", "K", 1, 273.15, "", "upper case source and target"},
      {"h", "MINUTES SINCE 1990", 60, 0, "", "target clause cut on its own"},
      {"hours Since start", "min", 60, 0, "", "mixed-case since"},
      {"since 2000", "s", 1, 0, "since 2000", "clause at character 1 kept"},
      {"hsince", "min", 1, 0, "hsince", "clause at character 2 kept"},
      {"m   ", "km   ", 0.001, 0, "", "trailing blanks"},
      {" m", "km", 1, 0, " m", "leading blank significant"},
      {"m\t", "km", 1, 0, "m\t", "a tab is not a blank"},
      {"m\0"s, "km", 0.001, 0, "", "first NUL blanked"},
      {"m\0   "s, "km", 0.001, 0, "", "NUL then blanks"},
      {"m\0\0"s, "km", 1, 0, "m \0"s, "second NUL stays"},
      {"m", "km\0"s, 1, 0, "", "target NUL never blanked"},
      {"km", "cm", 100000, 0, "", "target-only set"},
      {"KM", "MM", 1000000, 0, "", "target-only set, upper case"},
      {"cm", "m", 1, 0, "cm", "target-only names are not sources"},
      {"mm", "km", 1, 0, "mm", "target-only names are not sources"},
      {"fahrenheit", "celsius", 1, 0, "fahrenheit", "only the listed spelling"},
      {"farenheit", "kelvin", 0.555556, 255.372, "", "listed spelling"},
      {"rad", "degrees", r2d, 0, "", "partial radian row"},
      {"radians", "deg", r2d, 0, "", "partial radian row"},
      {"radian", "degree", r2d, 0, "", "partial radian row"},
      {"rad", "degrees_north", 1, 0, "", "outside the partial row"},
      {"rad", "degree_true", 1, 0, "", "outside the partial row"},
      {"rad", "degrees_east", 1, 0, "", "outside the partial row"},
      {"degrees_east", "degrees", 1, 0, "", "no row"},
      {"ms", "s", 1, 0, "", "millisecond converts to nothing"},
      {"MS", "sec", 1, 0, "", "folded to ms"},
      {"months", "days", 1, 0, "", "month converts to nothing"},
      {"yr", "days", 1, 0, "", "year converts to nothing"},
      {"%", "percent", 1, 0, "", "percent"},
      {"bits", "bit", 1, 0, "", "bit"},
      {"n-unit", "m", 1, 0, "", "n_unit"},
      {"v/v", "%", 1, 0, "", "volt_per_volt"},
      {"m/s", "km/h", 3.6, 0, "", "speed, not ms"},
      {"g/kg", "kg/kg", 0.001, 0, "", "mass ratio"},
      {"g/g", "kg/kg", 1, 0, "", "no row"},
      {"metres", "m", 1, 0, "", "same group"},
      {"Kelvin", "kelvin", 1, 0, "", "same group after folding"},
      {"km", "kelvin", 1, 0, "", "other group"},
      {"km", "furlong", 1, 0, "", "unknown target"},
      {"", "m", 1, 0, "", "blank source"},
      {"   ", "m", 1, 0, "", "blank source"},
      {"1", "m", 1, 0, "1", "the text 1"},
      {"Furlongs Since X", "m", 1, 0, "furlongs", "shown normalised"},
  };
  for (const OddCase& c : cases) {
    SCOPED_TRACE(c.note);
    double slope, offset;
    // Each case runs through the fixture, so unwritten outputs would show as -42.
    const std::string out = convert(c.from, c.to, slope, offset);
    EXPECT_EQ(slope, c.slope);
    EXPECT_EQ(offset, c.offset);
    // Only trailing blanks are trimmed for this test; "   " counts as blank, while " m" does not.
    const bool blank_source = tarn::trim_trailing(c.from).empty();
    // A warning is expected exactly when a unit to show is given or the source is blank; every
    // other case must print nothing.
    if (!c.shown.empty() || blank_source) {
      EXPECT_EQ(out, "WARNING: Unit " + c.shown + " not recognised.\n" + warn2);
    } else {
      EXPECT_EQ(out, "");
    }
  }
  // The lines bypass the message service: the exit status is untouched.
  EXPECT_EQ(tarn::msg_exit_status, 0);
}

// The warning comes on every call, in quiet mode too.
TEST_F(Vocabulary, WarningEveryCallEvenWhenQuiet) {
  // Quiet mode is set directly on the message service; the expectations below show the warning is
  // printed regardless.
  tarn::messages::msg_mode = tarn::msg_quiet;
  tarn::messages::msg_mode_read = true;
  double slope, offset;
  // The leading blank of " m" is kept in the shown unit, hence two blanks after "Unit".
  const std::string one = std::string("WARNING: Unit  m not recognised.\n") + warn2;
  EXPECT_EQ(convert(" m", "km", slope, offset), one);
  // A second identical call prints the warning again, so nothing records that it was already
  // given.
  EXPECT_EQ(convert(" m", "km", slope, offset), one);
  // The warning bypasses the message service, so the status stays 0.
  EXPECT_EQ(tarn::msg_exit_status, 0);
}

// Converting there and back does not give the value back exactly.
TEST(VocabularyPhysics, NoReciprocalsDerived) {
  // The offset variable is shared by both calls and left unchecked, since speed conversions have
  // no offset.
  double a, b, o;
  tarn_unit_conversion("miles / hour", "km/h", a, o);
  tarn_unit_conversion("km/h", "miles / hour", b, o);
  EXPECT_EQ(a, 1.60934);
  EXPECT_EQ(b, 0.621371);
  // The two printed slopes are each rounded to six digits, and their product is about 0.9999972,
  // so neither slope is the exact reciprocal of the other.
  EXPECT_NE(a * b, 1.0);
}

}  // namespace
