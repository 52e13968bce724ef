// The single-value and text readers.
#include <netcdf.h>

#include <functional>

#include "tests/tarn_utils/ncdf/ncdf_fixtures.hpp"

using namespace tarn;
using ncdf_test::ChildResult;
using ncdf_test::fatal_report;
using ncdf_test::run_child;

namespace {

// Each test starts with the netCDF-4 classic-model main file open.
class NcdfScalarText : public ncdf_test::FreshState {
 protected:
  // The base SetUp must run first: it closes any file left open and clears the read flags. The
  // file opened here then becomes the current file, which every read without .file in these tests
  // uses.
  void SetUp() override {
    FreshState::SetUp();
    ncdf_open(ncdf_test::main_file("nc7"));
  }
};

using Seq = std::span<const std::int32_t>;

// The start positions come lon first: {2, 2} picks (lat 2, lon 2), which holds 3 (2 - 1) + 2 = 5.
// For offset_only only the first entry is used: stored 1 plus offset 7 gives 8.
template <class T>
void check_scalar_kind() {
  SCOPED_TRACE(kind_name<T>());
  const std::array<std::int32_t, 2> lon2_lat2{2, 2};
  const std::array<std::int32_t, 2> lon1_lat1{1, 1};
  T x{};
  ncdf_getvar<T>("v_short", x, {.start = Seq(lon2_lat2)});  // (lat 2, lon 2)
  EXPECT_EQ(x, T{5});
  ncdf_getvar<T>("v_double", x);  // every position 1
  EXPECT_EQ(x, T{1});
  ncdf_getvar<T>("rec3", x, {.rec = 3, .start = Seq(lon2_lat2)});  // start has no effect next to rec
  EXPECT_EQ(x, T{301});
  ncdf_getvar<T>("irec", x, {.rec = 2});
  EXPECT_EQ(x, T{8});
  ncdf_getvar<T>("offset_only", x, {.start = Seq(lon1_lat1)});  // entries beyond the dimensions ignored
  EXPECT_EQ(x, T{8});
}

// onebyteint is left out here and read from v_byte in OneByteAndScaling instead.
TEST_F(NcdfScalarText, EveryKind) {
  check_scalar_kind<eightbytereal>();
  check_scalar_kind<fourbytereal>();
  check_scalar_kind<eightbyteint>();
  check_scalar_kind<fourbyteint>();
  check_scalar_kind<twobyteint>();
}

TEST_F(NcdfScalarText, OneByteAndScaling) {
  onebyteint b = 0;
  // Position {3, 2} is lon 3, lat 2, which holds 3 (2 - 1) + 3 = 6.
  ncdf_getvar_onebyteint("v_byte", b, {.start = Seq(std::array<std::int32_t, 2>{3, 2})});
  EXPECT_EQ(b, 6);
  // scalar: stored 2.5, factor 4.
  double d = 0;
  ncdf_getvar_eightbytereal("scalar", d);
  EXPECT_EQ(d, 10.0);
  float f = 0;
  ncdf_getvar_fourbytereal("scalar", f);
  EXPECT_EQ(f, 10.0f);
  // Integer kinds: the library hands 2.5 over as 2, then the factor 4.
  fourbyteint i = 0;
  ncdf_getvar_fourbyteint("scalar", i);
  EXPECT_EQ(i, 8);
  // A fractional factor on an integer kind: 35 x 0.1 = 3.5, truncated.
  ncdf_getvar_fourbyteint("tenths", i, {.start = Seq(std::array<std::int32_t, 1>{3})});
  EXPECT_EQ(i, 3);
  // Positions beyond the variable's dimensions are not used, whatever they hold.
  ncdf_getvar_fourbyteint("tenths", i, {.start = Seq(std::array<std::int32_t, 3>{3, 0, -2})});
  EXPECT_EQ(i, 3);
}

// Each case reads one element of a variable at a one-entry position. The unit string is 8 blanks
// with the case's unit written over its front. Passing "" therefore sends a blank unit, which asks
// for no conversion and receives "degC    ". For example, tempc at position 3 holds 20 and comes
// back as 20 + 273.15 in kelvin. At position 1 it holds -999, which lies outside (-100, 100) and
// is left as stored.
TEST_F(NcdfScalarText, RangeAndUnits) {
  const double c2k = 273.15;
  struct Case {
    const char* var;
    std::int32_t position;
    const char* units;  // nullptr: not passed
    std::array<double, 2> range_in;
    double value;
    std::array<double, 2> range_out;
    const char* units_out;
  };
  const Case cases[] = {
      {"tempc", 1, "kelvin", {0, 0}, -999, {-100 + c2k, 100 + c2k}, "kelvin  "},  // outside: not converted
      {"tempc", 3, "kelvin", {0, 0}, 20 + c2k, {-100 + c2k, 100 + c2k}, "kelvin  "},
      {"tempc", 3, "", {0, 0}, 20, {-100, 100}, "degC    "},
      {"tempc", 3, nullptr, {1, 2}, 20, {-100, 100}, nullptr},
      {"nounits", 2, nullptr, {5, 6}, 2, {5, 6}, nullptr},
      {"tpack", 1, "kelvin", {0, 0}, -300, {-10000 + c2k, 10000 + c2k}, "kelvin  "},  // stored -30000 outside
      {"tpack", 3, "kelvin", {0, 0}, 20 + c2k, {-10000 + c2k, 10000 + c2k}, "kelvin  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.var) + " " + std::to_string(c.position) + " " + (c.units ? c.units : "-"));
    // The string stays 8 characters long whatever the case's unit, so the reader's padding can be
    // compared exactly.
    std::string units(8, ' ');
    if (c.units) units.replace(0, std::string_view(c.units).size(), c.units);
    std::array<double, 2> range = c.range_in;
    const std::array<std::int32_t, 1> pos{c.position};
    double x = 0;
    // Without a unit no pointer is passed, so no conversion is asked for and no units attribute is
    // needed. The range is passed in every case.
    ncdf_getvar_eightbytereal(c.var, x, {.start = Seq(pos), .units = c.units ? &units : nullptr, .range = &range});
    EXPECT_EQ(x, c.value);
    EXPECT_EQ(range, c.range_out);
    // Cases with no unit pass no string, so there is nothing to compare.
    if (c.units_out) {
      EXPECT_EQ(units, c.units_out);
    }
  }
}

// The path "/irec" names the root group, and a read through it leaves the flag of irec unset. The
// plain name sets it. Both read record 1, which holds 7.
TEST_F(NcdfScalarText, FlagsAndOtherFiles) {
  int irec_id = -1;
  ASSERT_EQ(nc_inq_varid(ncdf_ncid, "irec", &irec_id), NC_NOERR);
  fourbyteint i = 0;
  ncdf_getvar_fourbyteint("/irec", i, {.rec = 1});
  EXPECT_EQ(i, 7);
  EXPECT_FALSE((*ncdf_read)[static_cast<std::size_t>(irec_id)]);
  ncdf_getvar_fourbyteint("irec", i, {.rec = 1});
  EXPECT_TRUE((*ncdf_read)[static_cast<std::size_t>(irec_id)]);

  double v = 0;
  const std::string groups = ncdf_test::groups_file();
  // v of /g1/g2 holds 3 in groups_cdl. A path with groups reads from the file given by .file.
  ncdf_getvar_eightbytereal("/g1/g2/v", v, {.file = groups});
  EXPECT_EQ(v, 3);
  ncdf_getvar_eightbytereal("/g1/g2/t", v, {.file = groups, .rec = 2, .start = Seq(std::array<std::int32_t, 1>{3})});
  EXPECT_EQ(v, 21);  // rec wins, the other positions are 1
  eightbyteint l = 0;
  // Position 2 of big64 in the netCDF-4 file is -5000000000, beyond 32 bits. The CDF-5 file is
  // read only at small64, whose values fit 32 bits.
  ncdf_getvar_eightbyteint("big64", l,
                           {.file = ncdf_test::make_file("int64", ncdf_test::int64_cdl, "nc4"),
                            .start = Seq(std::array<std::int32_t, 1>{2})});
  EXPECT_EQ(l, -5000000000LL);
  ncdf_getvar_eightbyteint("small64", l,
                           {.file = ncdf_test::cdf5_int64_file(), .start = Seq(std::array<std::int32_t, 1>{2})});
  EXPECT_EQ(l, -2);
}

// Each case fills a string of the given length with '?', so every character checked was written by
// the reader. The unit string "kelvin" comes back as six blanks. For example, word stores "abc" in
// 8 characters: length 5 gives "abc" with its trailing NULs turned to blanks, and start {2} begins
// at 'b'.
TEST_F(NcdfScalarText, Text) {
  int word_id = -1;
  ASSERT_EQ(nc_inq_varid(ncdf_ncid, "word", &word_id), NC_NOERR);
  struct Case {
    const char* var;
    std::size_t length;
    std::optional<std::int32_t> rec;
    std::vector<std::int32_t> start;
    const char* expect;
  };
  const Case cases[] = {
      {"word", 5, std::nullopt, {}, "abc  "},  // NUL characters become blanks
      {"word", 2, std::nullopt, {}, "ab"},        {"word", 10, std::nullopt, {}, "abc       "},
      {"word", 5, std::nullopt, {2}, "bc   "},    {"words", 8, 2, {}, "second  "},
      {"words", 8, 3, {5}, "third   "},            // rec wins over start
      {"words", 8, std::nullopt, {}, "        "},  // count 0 along the record dimension
      {"c0", 3, std::nullopt, {}, "x  "},          // no dimensions: one character
      {"word", 0, std::nullopt, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.var) + " " + std::to_string(c.length));
    std::string text(c.length, '?');
    std::string units = "kelvin";
    // start is set only when the case lists one, so otherwise the reader gets no start at all.
    NcdfGetvarTextArgs args{.rec = c.rec, .units = &units};
    if (!c.start.empty()) args.start = Seq(c.start);
    ncdf_getvar_text(c.var, text, args);
    EXPECT_EQ(text, c.expect);
    EXPECT_EQ(units, "      ");
  }
  // word was read by its plain name in the current file, so its flag is set.
  EXPECT_TRUE((*ncdf_read)[static_cast<std::size_t>(word_id)]);

  // The generic ncdf_getvar on a string reads text as well, here from the classic file named by
  // .file.
  std::string text(5, ' ');
  ncdf_getvar("word", text, {.file = ncdf_test::main_file("nc3")});
  EXPECT_EQ(text, "abc  ");
}

// Each case runs in a child process, which starts with the file opened by SetUp still current. A
// failing read ends with status 3. The ERROR line, where there is one, goes to standard output and
// the report to standard error. The text reader prints no line for a missing variable.
TEST_F(NcdfScalarText, FatalEnds) {
  const std::string main = ncdf_test::main_file();
  struct Case {
    const char* what;
    std::function<void()> run;
    std::string out;
    std::string err;
  };
  // The string is static so the lambdas can use it without any capture.
  static std::string units(8, ' ');
  const Case cases[] = {
      {"numeric: missing variable",
       [] {
         double x = 0;
         ncdf_getvar_eightbytereal("nothing", x);
       },
       "ERROR: Variable not found: nothing\n", fatal_report("NetCDF: Variable not found")},
      {"numeric: missing units",
       [] {
         double x = 0;
         ncdf_getvar_eightbytereal("nounits", x, {.units = &units});
       },
       "ERROR: Attribute units not found for variable: nounits\n", fatal_report("NetCDF: Attribute not found")},
      {"numeric: scaled value beyond the kind",
       [] {
         twobyteint x = 0;
         // Stored 20000 times 2 plus 1 gives 40001, beyond the largest 16-bit value 32767.
         ncdf_getvar_twobyteint("big", x, {.start = Seq(std::array<std::int32_t, 1>{4})});
       },
       "ERROR: Scaled value does not fit the data type of variable: big\n",
       fatal_report("NetCDF: Numeric conversion not representable")},
      {"numeric: rec without record dimension",
       [] {
         double x = 0;
         ncdf_getvar_eightbytereal("seq", x, {.rec = 1});
       },
       "", fatal_report("NetCDF: nc_rec op when there are no record vars")},
      {"numeric: position beyond the variable",
       [] {
         double x = 0;
         // seq has 10 elements, so position 11 lies past its end.
         ncdf_getvar_eightbytereal("seq", x, {.start = Seq(std::array<std::int32_t, 1>{11})});
       },
       "", fatal_report(nc_strerror(NC_EINVALCOORDS))},
      {"numeric: negative position",
       [] {
         double x = 0;
         ncdf_getvar_eightbytereal("seq", x, {.start = Seq(std::array<std::int32_t, 1>{-3})});
       },
       "", fatal_report(nc_strerror(NC_EINVALCOORDS))},
      {"text: missing variable, no line",
       [] {
         std::string t(4, ' ');
         ncdf_getvar_text("nothing", t);
       },
       "", fatal_report("NetCDF: Variable not found")},
      {"text: start plus count beyond the dimension",
       [] {
         std::string t(7, ' ');
         // word has 8 characters, and 7 read from position 4 would need 10.
         ncdf_getvar_text("word", t, {.start = Seq(std::array<std::int32_t, 1>{4})});
       },
       "", fatal_report("NetCDF: Start+count exceeds dimension bound")},
      {"text: no current file",
       [] {
         // Closing the file SetUp opened leaves no current file for the read.
         ncdf_close();
         std::string t(4, ' ');
         ncdf_getvar_text("word", t);
       },
       "", fatal_report("NetCDF: Not a valid ID")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult r = run_child(c.run);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
