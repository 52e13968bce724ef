// The unit vocabulary and the decision shared by the conversion members.
//
// The vocabulary is one constant table: the source names of each unit group,
// two sets that only serve as targets, and the conversions between groups
// (only those whose slope and offset differ from 1 and 0). Every value is the
// 64-bit float nearest to the decimal written here; the six-digit constants
// are kept as they are, not replaced by exact quotients.
#include "tarn_utils/unitconvert/unit_conversion.hpp"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "tarn_utils/common/fixed_text.hpp"
#include "tarn_utils/messages/messages.hpp"

namespace tarn {

namespace {

// The name tables keep their hand layout: one group a line or a few.
// clang-format off
// Source names by group.
constexpr std::string_view degree_names[] = {
    "arc_degree", "de", "deg", "degree", "degree_n", "degree_north", "degree_t", "degree_true", "degreen",
    "degrees", "degrees_n", "degrees_north", "degrees_t", "degrees_true", "degreesn", "degreest", "degreet"};
// The east and west groups are separate from degree and convert only to each other, with slope -1:
// 10 degree_e becomes -10 degree_w.
constexpr std::string_view degree_east_names[] = {
    "degree_e", "degree_east", "degreee", "degrees_e", "degrees_east", "degreese"};
constexpr std::string_view degree_west_names[] = {
    "degree_w", "degree_west", "degrees_w", "degrees_west", "degreesw", "degreew"};
// Radian converts to degree only through radian_to_degree_names; other degree spellings are not
// targets of this group.
constexpr std::string_view radian_names[] = {
    "rad", "radian", "radians"};
constexpr std::string_view kilometre_names[] = {
    "kilometer", "kilometers", "kilometre", "kilometres", "km"};
constexpr std::string_view metre_names[] = {
    "m", "meter", "meters", "metre", "metres"};
// Normalising does not touch inner blanks, so "gp km" matches but "gp  km" with two blanks matches
// no name.
constexpr std::string_view geopotential_kilometre_names[] = {
    "geopotential kilometer", "geopotential kilometers", "geopotential kilometre", "geopotential kilometres",
    "geopotential km", "gp km", "gpkm"};
constexpr std::string_view geopotential_metre_names[] = {
    "geopotential m", "geopotential meter", "geopotential meters", "geopotential metre", "geopotential metres",
    "gp m", "gpm"};
constexpr std::string_view day_names[] = {
    "day", "days"};
constexpr std::string_view hour_names[] = {
    "h", "hour", "hours"};
constexpr std::string_view minute_names[] = {
    "min", "minute", "minutes"};
constexpr std::string_view second_names[] = {
    "s", "sec", "second", "seconds"};
constexpr std::string_view millisecond_names[] = {
    "millisec", "millisecond", "milliseconds", "ms"};
constexpr std::string_view month_names[] = {
    "month", "months"};
constexpr std::string_view year_names[] = {
    "year", "years", "yr"};
// Lookup compares whole texts exactly, so every spacing of the slash that should be accepted has
// to be listed as its own name.
constexpr std::string_view miles_per_hour_names[] = {
    "mile / h", "mile / hour", "mile/h", "mile/hour", "miles / hour", "miles / hours", "miles/hour",
    "miles/hours"};
constexpr std::string_view miles_per_second_names[] = {
    "mile / s", "mile / second", "mile/s", "mile/second", "miles / second", "miles / seconds", "miles/second",
    "miles/seconds"};
constexpr std::string_view kilometre_per_hour_names[] = {
    "kilometer / hour", "kilometer/hour", "kilometers / hour", "kilometers / hours", "kilometers/hour",
    "kilometers/hours", "kilometre / hour", "kilometre/hour", "kilometres / hour", "kilometres / hours",
    "kilometres/hour", "kilometres/hours", "km / hour", "km / hours", "km/h", "km/hour"};
constexpr std::string_view kilometre_per_second_names[] = {
    "kilometer / second", "kilometer/second", "kilometers / second", "kilometers / seconds", "kilometers/second",
    "kilometers/seconds", "kilometre / second", "kilometre/second", "kilometres / second", "kilometres / seconds",
    "kilometres/second", "kilometres/seconds", "km / s", "km / second", "km/s", "km/second"};
constexpr std::string_view metre_per_hour_names[] = {
    "m / h", "m / hour", "m/h", "m/hour", "meter / hour", "meter/hour", "meters / hour", "meters / hours",
    "meters/hour", "meters/hours", "metre / hour", "metre/hour", "metres / hour", "metres / hours", "metres/hour",
    "metres/hours"};
constexpr std::string_view metre_per_second_names[] = {
    "m / s", "m / second", "m/s", "m/second", "meter / second", "meter/second", "meters / second",
    "meters / seconds", "meters/second", "meters/seconds", "metre / second", "metre/second", "metres / second",
    "metres / seconds", "metres/second", "metres/seconds"};
constexpr std::string_view atmosphere_names[] = {
    "atm", "atmosphere", "atmospheres"};
constexpr std::string_view hectopascal_names[] = {
    "hectopascal", "hectopascals", "hpa", "mb", "millibar", "millibars"};
constexpr std::string_view pascal_names[] = {
    "pa", "pascal", "pascals"};
// A value in any of these names converts to fahrenheit or kelvin through the linear entries in
// conversions, with a nonzero offset.
constexpr std::string_view celsius_names[] = {
    "celsius", "deg c", "deg celsius", "deg_c", "deg_celsius", "degc", "degree c", "degree celsius", "degree_c",
    "degree_celsius", "degreec", "degrees c", "degrees celsius", "degrees_c", "degrees_celsius", "degreesc"};
// The names are spelled "farenheit", and only these are recognised: fixed.
constexpr std::string_view fahrenheit_names[] = {
    "deg f", "deg farenheit", "deg_f", "deg_farenheit", "degf", "degree f", "degree farenheit", "degree_f",
    "degree_farenheit", "degreef", "degrees f", "degrees farenheit", "degrees_f", "degrees_farenheit", "degreesf",
    "farenheit"};
// The bare "k" is a kelvin name, so a lowercase or uppercase K alone is read as kelvin.
constexpr std::string_view kelvin_names[] = {
    "deg k", "deg kelvin", "deg_k", "deg_kelvin", "degk", "degree k", "degree kelvin", "degree_k",
    "degree_kelvin", "degreek", "degrees k", "degrees kelvin", "degrees_k", "degrees_kelvin", "degreesk", "k",
    "kelvin"};
constexpr std::string_view per_cubic_centimetre_names[] = {
    "/centimeter3", "/centimetre3", "/cm3", "centimeter-3", "centimetre-3", "cm-3", "per centimeter3",
    "per centimetre3", "per cm3"};
constexpr std::string_view per_cubic_metre_names[] = {
    "/m3", "/meter3", "/metre3", "m-3", "meter-3", "metre-3", "per m3", "per meter3", "per metre3"};
constexpr std::string_view gram_per_gram_names[] = {
    "g / g", "g / gram", "g/g", "g/gram", "gram / g", "gram / gram", "gram/g", "gram/gram", "grams / g",
    "grams / gram", "grams / grams", "grams/g", "grams/gram", "grams/grams"};
constexpr std::string_view gram_per_kilogram_names[] = {
    "g / kg", "g / kilogram", "g/kg", "g/kilogram", "gram / kg", "gram / kilogram", "gram/kg", "gram/kilogram",
    "grams / kg", "grams / kilogram", "grams / kilograms", "grams/kg", "grams/kilogram", "grams/kilograms"};
constexpr std::string_view kilogram_per_kilogram_names[] = {
    "kg / kg", "kg / kilogram", "kg/kg", "kg/kilogram", "kilogram / kg", "kilogram / kilogram", "kilogram/kg",
    "kilogram/kilogram", "kilograms / kg", "kilograms / kilogram", "kilograms / kilograms", "kilograms/kg",
    "kilograms/kilogram", "kilograms/kilograms"};
// This group and the three after it have no conversions, so they only match names of their own
// group, giving slope 1 and offset 0.
constexpr std::string_view volt_per_volt_names[] = {
    "v / v", "v/v", "volt / volt", "volt/volt"};
constexpr std::string_view percent_names[] = {
    "%", "percent"};
constexpr std::string_view bit_names[] = {
    "bit", "bits"};
constexpr std::string_view n_unit_names[] = {
    "n-unit", "n-units"};

// Names that serve only as targets.
constexpr std::string_view centimetre_names[] = {"centimeter", "centimeters", "centimetre", "centimetres", "cm"};
// Target-only sets never match a source text, so "mm" as from_unit is reported as not recognised.
constexpr std::string_view millimetre_names[] = {"millimeter", "millimeters", "millimetre", "millimetres", "mm"};

// The only targets of the radian group among the degree names.
constexpr std::string_view radian_to_degree_names[] = {"deg", "degree", "degree_t", "degrees", "degrees_t"};
// clang-format on

struct NameSet {
  // Key that Conversion::from and Conversion::to refer to and that find_set searches for.
  std::string_view group;
  // Names compared exactly against the normalised text, which is lowercase with no trailing
  // blanks.
  std::span<const std::string_view> names;
  // Only sets with this flag set are searched for a source unit and checked for duplicate names.
  bool source;  // false: a set of target names only
};

// Target-only sets come last. Because source names are unique across source sets, the order of the
// source sets does not change which group a source text falls in.
constexpr NameSet name_sets[] = {
    {"degree", degree_names, true},
    {"degree_east", degree_east_names, true},
    {"degree_west", degree_west_names, true},
    {"radian", radian_names, true},
    {"kilometre", kilometre_names, true},
    {"metre", metre_names, true},
    {"geopotential_kilometre", geopotential_kilometre_names, true},
    {"geopotential_metre", geopotential_metre_names, true},
    {"day", day_names, true},
    {"hour", hour_names, true},
    {"minute", minute_names, true},
    {"second", second_names, true},
    {"millisecond", millisecond_names, true},
    {"month", month_names, true},
    {"year", year_names, true},
    {"miles_per_hour", miles_per_hour_names, true},
    {"miles_per_second", miles_per_second_names, true},
    {"kilometre_per_hour", kilometre_per_hour_names, true},
    {"kilometre_per_second", kilometre_per_second_names, true},
    {"metre_per_hour", metre_per_hour_names, true},
    {"metre_per_second", metre_per_second_names, true},
    {"atmosphere", atmosphere_names, true},
    {"hectopascal", hectopascal_names, true},
    {"pascal", pascal_names, true},
    {"celsius", celsius_names, true},
    {"fahrenheit", fahrenheit_names, true},
    {"kelvin", kelvin_names, true},
    {"per_cubic_centimetre", per_cubic_centimetre_names, true},
    {"per_cubic_metre", per_cubic_metre_names, true},
    {"gram_per_gram", gram_per_gram_names, true},
    {"gram_per_kilogram", gram_per_kilogram_names, true},
    {"kilogram_per_kilogram", kilogram_per_kilogram_names, true},
    {"volt_per_volt", volt_per_volt_names, true},
    {"percent", percent_names, true},
    {"bit", bit_names, true},
    {"n_unit", n_unit_names, true},
    {"centimetre", centimetre_names, false},
    {"millimetre", millimetre_names, false},
};

// From every name of `from` to every name of `to` (or only to the names of
// `only`, when given): target = source * slope + offset.
struct Conversion {
  // Group key of the source set; it must name a source set, or the static_assert fails.
  std::string_view from;
  // Group key of the target set, distinct from from; targets of the same group are handled before
  // conversions are searched.
  std::string_view to;
  // When empty, every name of the to group is a target; otherwise only these names are.
  std::span<const std::string_view> only;
  // Multiplier applied in 64-bit floating point before the offset is added.
  double slope;
  // Added after scaling: 100 celsius gives 100 * 1.8 + 32 = 212 fahrenheit.
  double offset;
};

// Scanned in order for the first entry from the source group whose targets hold the target text.
// Pairs without an entry give unknown_target, for example day to month or second to millisecond.
constexpr Conversion conversions[] = {
    {"degree", "radian", {}, 0.017453292519943295, 0.0},
    {"degree_east", "degree_west", {}, -1.0, 0.0},
    {"degree_west", "degree_east", {}, -1.0, 0.0},
    {"radian", "degree", radian_to_degree_names, 57.29577951308232, 0.0},
    {"kilometre", "centimetre", {}, 100000.0, 0.0},
    {"kilometre", "metre", {}, 1000.0, 0.0},
    {"kilometre", "millimetre", {}, 1000000.0, 0.0},
    {"metre", "centimetre", {}, 100.0, 0.0},
    {"metre", "kilometre", {}, 0.001, 0.0},
    {"metre", "millimetre", {}, 1000.0, 0.0},
    {"geopotential_kilometre", "geopotential_metre", {}, 1000.0, 0.0},
    {"geopotential_metre", "geopotential_kilometre", {}, 0.001, 0.0},
    {"day", "hour", {}, 24.0, 0.0},
    {"day", "minute", {}, 1440.0, 0.0},
    {"day", "second", {}, 86400.0, 0.0},
    {"hour", "day", {}, 0.041666666666666664, 0.0},
    {"hour", "minute", {}, 60.0, 0.0},
    {"hour", "second", {}, 3600.0, 0.0},
    {"minute", "day", {}, 0.0006944444444444445, 0.0},
    {"minute", "hour", {}, 0.016666666666666666, 0.0},
    {"minute", "second", {}, 60.0, 0.0},
    {"second", "day", {}, 0.000011574074074074073, 0.0},
    {"second", "hour", {}, 0.0002777777777777778, 0.0},
    {"second", "minute", {}, 0.016666666666666666, 0.0},
    {"miles_per_hour", "miles_per_second", {}, 0.0002777777777777778, 0.0},
    {"miles_per_hour", "kilometre_per_hour", {}, 1.60934, 0.0},
    {"miles_per_hour", "kilometre_per_second", {}, 0.00044704, 0.0},
    {"miles_per_hour", "metre_per_hour", {}, 1609.34, 0.0},
    {"miles_per_hour", "metre_per_second", {}, 0.44704, 0.0},
    {"miles_per_second", "miles_per_hour", {}, 3600.0, 0.0},
    {"miles_per_second", "kilometre_per_hour", {}, 5793.64, 0.0},
    {"miles_per_second", "kilometre_per_second", {}, 1.60934, 0.0},
    {"miles_per_second", "metre_per_hour", {}, 5793640.0, 0.0},
    {"miles_per_second", "metre_per_second", {}, 1609.34, 0.0},
    {"kilometre_per_hour", "miles_per_hour", {}, 0.621371, 0.0},
    {"kilometre_per_hour", "miles_per_second", {}, 0.000172603, 0.0},
    {"kilometre_per_hour", "kilometre_per_second", {}, 0.0002777777777777778, 0.0},
    {"kilometre_per_hour", "metre_per_hour", {}, 1000.0, 0.0},
    {"kilometre_per_hour", "metre_per_second", {}, 0.2777777777777778, 0.0},
    {"kilometre_per_second", "miles_per_hour", {}, 2236.94, 0.0},
    {"kilometre_per_second", "miles_per_second", {}, 0.621371, 0.0},
    {"kilometre_per_second", "kilometre_per_hour", {}, 3600.0, 0.0},
    {"kilometre_per_second", "metre_per_hour", {}, 3600000.0, 0.0},
    {"kilometre_per_second", "metre_per_second", {}, 1000.0, 0.0},
    {"metre_per_hour", "miles_per_hour", {}, 0.000621371, 0.0},
    {"metre_per_hour", "miles_per_second", {}, 0.000000172603, 0.0},
    {"metre_per_hour", "kilometre_per_hour", {}, 0.001, 0.0},
    {"metre_per_hour", "kilometre_per_second", {}, 0.00000027777777777777776, 0.0},
    {"metre_per_hour", "metre_per_second", {}, 0.0002777777777777778, 0.0},
    {"metre_per_second", "miles_per_hour", {}, 2.23694, 0.0},
    {"metre_per_second", "miles_per_second", {}, 0.000621371, 0.0},
    {"metre_per_second", "kilometre_per_hour", {}, 3.6, 0.0},
    {"metre_per_second", "kilometre_per_second", {}, 0.001, 0.0},
    {"metre_per_second", "metre_per_hour", {}, 3600.0, 0.0},
    {"atmosphere", "hectopascal", {}, 1013.25, 0.0},
    {"atmosphere", "pascal", {}, 101325.0, 0.0},
    {"hectopascal", "atmosphere", {}, 0.000986923, 0.0},
    {"hectopascal", "pascal", {}, 100.0, 0.0},
    {"pascal", "atmosphere", {}, 0.00000986923, 0.0},
    {"pascal", "hectopascal", {}, 0.01, 0.0},
    {"celsius", "fahrenheit", {}, 1.8, 32.0},
    {"celsius", "kelvin", {}, 1.0, 273.15},
    {"fahrenheit", "celsius", {}, 0.555556, -17.7778},
    {"fahrenheit", "kelvin", {}, 0.555556, 255.372},
    {"kelvin", "celsius", {}, 1.0, -273.15},
    {"kelvin", "fahrenheit", {}, 1.8, -459.67},
    {"per_cubic_centimetre", "per_cubic_metre", {}, 1000000.0, 0.0},
    {"per_cubic_metre", "per_cubic_centimetre", {}, 0.000001, 0.0},
    {"gram_per_gram", "gram_per_kilogram", {}, 1000.0, 0.0},
    {"gram_per_kilogram", "gram_per_gram", {}, 0.001, 0.0},
    {"gram_per_kilogram", "kilogram_per_kilogram", {}, 0.001, 0.0},
    {"kilogram_per_kilogram", "gram_per_kilogram", {}, 1000.0, 0.0},
};

// Linear search returning the first set with that key, or nullptr; it is constexpr so the
// consistency checks can run it at compile time.
constexpr const NameSet* find_set(std::string_view group) {
  for (const NameSet& s : name_sets)
    if (s.group == group) return &s;
  return nullptr;
}

// Exact, case-sensitive comparison; the callers pass normalised text, so case folding has already
// happened.
constexpr bool contains(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A name of the table: not empty, no blank at either end, no capital letter.
constexpr bool well_formed(std::string_view name) {
  // Input is folded to lower case and stripped of trailing blanks, so a table name with a capital
  // or a trailing blank could never match. Input keeps its leading blanks, so a table name with a
  // leading blank is excluded as well.
  if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
  for (char c : name)
    if (c >= 'A' && c <= 'Z') return false;
  return true;
}

// Whether a source group after set holds name.
constexpr bool in_later_source_group(const NameSet& set, std::string_view name) {
  // Starting after set makes each pair of groups compared once; together with the outer loop, this
  // finds any name shared by two source groups.
  for (const NameSet* t = &set + 1; t != std::end(name_sets); ++t)
    if (t->source)
      for (std::string_view m : t->names)
        if (m.size() == name.size() && m == name) return true;
  return false;
}

// Every name well formed, each source name in exactly one group, and the
// counts of source groups and source names as the vocabulary has them.
constexpr bool names_are_consistent() {
  // The expected totals below must be raised by hand whenever a source group or source name is
  // added, or compilation fails.
  std::size_t groups = 0, source_names = 0;
  for (const NameSet& s : name_sets) {
    if (s.source) {
      ++groups;
      source_names += s.names.size();
    }
    for (std::string_view n : s.names) {
      if (!well_formed(n)) return false;
      // Target-only sets are checked for form but not for overlap with source sets.
      if (s.source && in_later_source_group(s, n)) return false;
    }
  }
  // A miscount of either total fails the static_assert, even when every name is well formed and
  // unique.
  return groups == 36 && source_names == 288;
}

// Every conversion goes from a source group to another group, and the names
// it is restricted to belong to its target group.
constexpr bool conversions_are_consistent() {
  for (const Conversion& c : conversions) {
    const NameSet* from = find_set(c.from);
    const NameSet* to = find_set(c.to);
    // from == to is rejected because unit_lookup answers same-group targets before it reaches the
    // conversions.
    if (from == nullptr || !from->source || to == nullptr || from == to) return false;
    // A restricted name outside its target group could never be reached by lookup, so the check
    // rejects it.
    for (std::string_view n : c.only)
      if (!contains(to->names, n)) return false;
  }
  return true;
}

// Consistency of the table, checked when compiling.
constexpr bool table_is_consistent() { return names_are_consistent() && conversions_are_consistent(); }
// Runs both checks during compilation; unit_lookup relies on them, for example to use find_set's
// result without a null test.
static_assert(table_is_consistent(), "unit vocabulary table");

// Working copy of a unit text: up to its last non-blank character, the first
// NUL blanked (source texts only), A to Z folded to lower case and a clause
// beginning with "since" at the third character or later blanked; returned
// without trailing blanks.
std::string normalised(std::string_view text, bool blank_first_nul) {
  // Trimming first means the NUL search and the "since" search only see text up to the last
  // non-blank character.
  std::string copy(trim_trailing(text));
  if (blank_first_nul) {
    // Only the first NUL is blanked. "km\0" becomes "km " and then "km" after the final trim; a
    // second NUL stays and prevents a match.
    const std::size_t nul = copy.find('\0');
    if (nul != std::string::npos) copy[nul] = ' ';
  }
  for (char& c : copy)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Case is already folded here, so "Since" is found too. Only the first occurrence is considered.
  const std::size_t since = copy.find("since");
  // "days since 1970-01-01" has "since" at index 5 and becomes "days". "since" at index 0 or 1 is
  // left as it is, and so is any later occurrence.
  if (since != std::string::npos && since >= 2)
    std::fill(copy.begin() + static_cast<std::ptrdiff_t>(since), copy.end(), ' ');
  // Removes the blanks left behind by the NUL and "since" steps.
  copy.resize(trim_trailing(copy).size());
  return copy;
}

// Three lines on standard output, outside the message service.
void write_unit_warning(std::string_view first_line) {
  // The two fixed lines follow the caller's line and are written in a single fwrite, then flushed
  // so they come before any later output.
  std::string lines(first_line);
  // Fixed lines, the routine named as it is here: do not correct them.
  lines += "\nCheck required unit conversion\nAmend tarn_utils/tarn_unit_conversion as required\n";
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

namespace detail {

UnitMatch unit_lookup(std::string_view from_unit, std::string_view to_unit, double& slope, double& offset,
                      std::string* from_norm, std::string* to_norm) {
  // Set before anything else so every return leaves defined values; the unknown outcomes keep 1
  // and 0.
  offset = 0.0;
  slope = 1.0;
  // Only the source text has its first NUL blanked; a NUL in the target text stays and keeps it
  // from matching any name.
  const std::string from = normalised(from_unit, true);
  const std::string to = normalised(to_unit, false);
  // Filled before the lookup so that a caller can quote the normalised texts in a warning even
  // when the lookup fails.
  if (from_norm != nullptr) *from_norm = from;
  if (to_norm != nullptr) *to_norm = to;

  const NameSet* group = nullptr;
  // Source names are unique, so at most one source group can contain from, and break loses
  // nothing.
  for (const NameSet& s : name_sets) {
    if (s.source && contains(s.names, from)) {
      group = &s;
      break;
    }
  }
  if (group == nullptr) {
    // Fixed text: a blank name shows as two blanks after "Unit".
    write_unit_warning("WARNING: Unit " + from + " not recognised.");
    return UnitMatch::unknown_source;
  }
  // Same-group target, such as "km" to "kilometres": slope 1 and offset 0, with no conversion
  // entry needed.
  if (contains(group->names, to)) return UnitMatch::listed;
  for (const Conversion& c : conversions) {
    if (c.from != group->group) continue;
    // find_set cannot return null here, because the static_assert proved that every to key exists.
    // Example: "rad" to "degree_north" is not in the only list, no other radian entry exists, and
    // the result is unknown_target.
    const std::span<const std::string_view> targets = c.only.empty() ? find_set(c.to)->names : c.only;
    if (contains(targets, to)) {
      slope = c.slope;
      offset = c.offset;
      return UnitMatch::listed;
    }
  }
  // Nothing is written here; plan_unit_conversion writes the warning for this case, but
  // tarn_unit_conversion writes none.
  return UnitMatch::unknown_target;
}

// Shared by ut_converts, ut_converta and ut_convertp, and called before any value is touched.
bool plan_unit_conversion(std::string_view unit_in, std::string& unit_out, double& slope, double& offset) {
  slope = 1.0;
  offset = 0.0;
  // Only trailing blanks are removed here, and case is kept, so "KM" and "km" differ at this step
  // and go on to the lookup, which gives listed with slope 1.
  const std::string_view in = trim_trailing(unit_in);
  const std::string_view out = trim_trailing(unit_out);
  // Blank or "1" texts and equal texts skip the lookup entirely, so they never produce a warning.
  if (!(in.empty() || in == "1" || out.empty() || out == "1" || in == out)) {
    std::string from, to;
    // The untrimmed originals are passed, because unit_lookup normalises them itself.
    switch (unit_lookup(unit_in, unit_out, slope, offset, &from, &to)) {
      case UnitMatch::listed: return true;
      case UnitMatch::unknown_source:  // its warning is written
        break;
      case UnitMatch::unknown_target:
        // Uses the normalised texts returned by the lookup, not the caller's padded originals.
        write_unit_warning("WARNING: Unit " + to + " not recognised for conversion from " + from + ".");
        break;
    }
    // The false result always comes with slope 1 and offset 0, whatever the lookup left.
    slope = 1.0;
    offset = 0.0;
  }
  // The data stay in unit_in: unit_out names it, cut or blank-padded.
  const std::string source(unit_in);
  // unit_out keeps its size. Copying "ms" into a unit_out of size 1 gives "m"; copying "km" into
  // one of size 5 gives "km   ".
  const std::size_t n = std::min(source.size(), unit_out.size());
  std::copy_n(source.begin(), n, unit_out.begin());
  std::fill(unit_out.begin() + static_cast<std::ptrdiff_t>(n), unit_out.end(), ' ');
  // An empty unit_out holds nothing that could be taken for a unit.
  if (!unit_out.empty() && in.size() > unit_out.size()) {
    message(msg_warn, "Unit " + std::string(in) + " does not fit unit_out of length " +
                          std::to_string(unit_out.size()) + ": it holds '" + unit_out + "', the data stay in " +
                          std::string(in));
  }
  // Reached on every path that does not convert, including blank, "1" or equal texts, which
  // produce no warning.
  return false;
}

// count is the number of saturated results from one conversion call and is positive when the
// callers invoke this.
void report_unfitted(std::int64_t count, const char* kind, std::string_view unit_in, std::string_view unit_out) {
  std::string text = std::to_string(count);
  // Singular for exactly one value: "1 value does not fit", otherwise "3 values do not fit".
  text += count == 1 ? " value does" : " values do";
  text += " not fit ";
  text += kind;
  text += " after conversion from ";
  text += trim_trailing(unit_in);
  text += " to ";
  text += trim_trailing(unit_out);
  // Matches convert_value: out-of-range results become the kind's maximum or minimum, and NaN
  // becomes 0.
  text += ": set to the nearest limit of the kind (0 for NaN)";
  message(msg_warn, text);
}

// dim is the 1-based dimension as ut_converta counts it. The header declares this function
// noreturn.
void report_too_small(int dim, std::int64_t extent_out, std::int64_t extent_in) {
  // Sets the routine name first, so the fatal message is attributed to ut_converta.
  message_set_routine("ut_converta");
  fatal("data_out extent " + std::to_string(extent_out) + " in dimension " + std::to_string(dim) +
        " is smaller than the data_in extent " + std::to_string(extent_in));
}

}  // namespace detail

// The match result and normalised texts are discarded; only an unrecognised source unit writes
// anything, and an unlisted target silently leaves 1 and 0.
void tarn_unit_conversion(std::string_view from_unit, std::string_view to_unit, double& slope, double& offset) {
  detail::unit_lookup(from_unit, to_unit, slope, offset);
}

}  // namespace tarn
