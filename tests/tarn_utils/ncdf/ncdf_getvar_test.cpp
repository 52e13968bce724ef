// The array readers: kinds, formats, ranks, block selection, scaling, valid
// range and units, read flags, and their fatal ends.
#include <netcdf.h>

#include <functional>

#include "tests/tarn_utils/ncdf/ncdf_fixtures.hpp"

#if defined(__SANITIZE_ADDRESS__)
// A request the allocator cannot serve comes back empty, as it does without
// the sanitizer, instead of ending in the sanitizer's own report.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

using namespace tarn;
using ncdf_test::ChildResult;
using ncdf_test::fatal_report;
using ncdf_test::open_descriptors;
using ncdf_test::run_child;

namespace {

using NcdfGetvar = ncdf_test::FreshState;

template <class T, int R>
std::vector<double> flat_of(const FArray<T, R>& a) {
  std::vector<double> v;
  for (T x : a.flat()) v.push_back(static_cast<double>(x));
  return v;
}

using Seq = std::span<const std::int32_t>;

// Every kind reads every stored type of every file format: element (i, j) of
// a 3 x 2 array is the variable's (lat j, lon i), which holds 3 (j - 1) + i.
template <class T>
void check_kind_on_all_formats() {
  for (const char* format : {"nc3", "nc6", "nc5", "nc7", "nc4"}) {
    for (const char* var : {"v_double", "v_float", "v_int", "v_short", "v_byte"}) {
      SCOPED_TRACE(std::string(kind_name<T>()) + " " + format + " " + var);
      FArray<T, 2> a({3, 2}, T{-1});
      ncdf_getvar<T, 2>(var, a, {.file = ncdf_test::main_file(format)});
      for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(a(i, j), static_cast<T>(3 * (j - 1) + i)) << i << "," << j;
    }
  }
}

TEST_F(NcdfGetvar, EveryKindOnEveryFormat) {
  check_kind_on_all_formats<eightbytereal>();
  check_kind_on_all_formats<fourbytereal>();
  check_kind_on_all_formats<eightbyteint>();
  check_kind_on_all_formats<fourbyteint>();
  check_kind_on_all_formats<twobyteint>();
  check_kind_on_all_formats<onebyteint>();
}

TEST_F(NcdfGetvar, RanksOneToSeven) {
  ncdf_open(ncdf_test::main_file("nc4"));

  FArray<double, 1> r1({10}, -1);
  ncdf_getvar_1d_eightbytereal("seq", r1);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(r1(i), i);

  FArray<fourbyteint, 3> r3({3, 2, 3}, -1);
  ncdf_getvar_3d_fourbyteint("rec3", r3);
  for (int t = 1; t <= 3; ++t)
    for (int j = 1; j <= 2; ++j)
      for (int i = 1; i <= 3; ++i) EXPECT_EQ(r3(i, j, t), 100 * t + 3 * (j - 1) + i);

  // five(d2,d2,d2,d2,d2) holds 0..31 in the library's order: the layer's
  // position k is the binary digit of weight 2^(k-1).
  FArray<twobyteint, 5> r5({2, 2, 2, 2, 2}, -1);
  ncdf_getvar_5d_twobyteint("five", r5);
  for (int a = 1; a <= 2; ++a)
    for (int b = 1; b <= 2; ++b)
      for (int c = 1; c <= 2; ++c)
        for (int d = 1; d <= 2; ++d)
          for (int e = 1; e <= 2; ++e)
            EXPECT_EQ(r5(a, b, c, d, e), (a - 1) + 2 * (b - 1) + 4 * (c - 1) + 8 * (d - 1) + 16 * (e - 1));

  // Record 3 into a rank-7 array of extents (3, 2, 1, 1, 1, 1, 1).
  FArray<fourbytereal, 7> r7({3, 2, 1, 1, 1, 1, 1}, -1);
  ncdf_getvar_7d_fourbytereal("rec3", r7, {.rec = 3});
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(r7(i, j, 1, 1, 1, 1, 1), 300 + 3 * (j - 1) + i);

  // Without rec all three dimensions lie within the rank: record 1 only as
  // the array holds one record.
  ncdf_getvar_7d_fourbytereal("rec3", r7);
  EXPECT_EQ(r7(3, 2, 1, 1, 1, 1, 1), 106);

  FArray<eightbyteint, 6> r6({3, 2, 3, 1, 1, 1}, -1);
  ncdf_getvar_6d_eightbyteint("rec3", r6, {.start = Seq(std::array<std::int32_t, 3>{1, 1, 3})});
  std::vector<double> expect6(18, 0.0);
  for (int k = 0; k < 6; ++k) expect6[static_cast<std::size_t>(k)] = 301 + k;  // record 3, then nothing
  EXPECT_EQ(flat_of(r6), expect6);
}

TEST_F(NcdfGetvar, RecordSelection) {
  ncdf_open(ncdf_test::main_file());
  const std::array<std::int32_t, 3> start{2, 2, 1}, count{1, 1, 1};

  FArray<double, 2> a({3, 2}, -1);
  ncdf_getvar_2d_eightbytereal("rec3", a, {.rec = 2});
  EXPECT_EQ(flat_of(a), (std::vector<double>{201, 202, 203, 204, 205, 206}));

  // start and count have no effect next to rec.
  ncdf_getvar_2d_eightbytereal("rec3", a, {.rec = 3, .start = Seq(start), .count = Seq(count)});
  EXPECT_EQ(flat_of(a), (std::vector<double>{301, 302, 303, 304, 305, 306}));

  // An array larger than the variable: the block lands packed from the first
  // element; the elements behind it are zero.
  FArray<double, 2> b({4, 2}, -1);
  ncdf_getvar_2d_eightbytereal("rec3", b, {.rec = 1});
  EXPECT_EQ(flat_of(b), (std::vector<double>{101, 102, 103, 104, 105, 106, 0, 0}));

  // A rank-2 array and a variable of three dimensions without rec: the
  // third dimension has count 0 and nothing is read.
  ncdf_getvar_2d_eightbytereal("rec3", a);
  EXPECT_EQ(flat_of(a), (std::vector<double>(6, 0.0)));

  // A record variable of a subgroup whose record dimension is the root's.
  FArray<double, 1> t({3}, -1);
  ncdf_getvar_1d_eightbytereal("/g1/g2/t", t, {.file = ncdf_test::groups_file(), .rec = 2});
  EXPECT_EQ(flat_of(t), (std::vector<double>{21, 22, 23}));
}

TEST_F(NcdfGetvar, StartAndCount) {
  ncdf_open(ncdf_test::main_file());
  struct Case {
    const char* what;
    const char* var;
    std::vector<std::int32_t> start;  // empty: not passed
    std::vector<std::int32_t> count;  // empty: not passed
    std::int32_t extent;
    std::vector<double> expect;
  };
  const Case cases[] = {
      {"start alone runs to the end", "seq", {3}, {}, 10, {3, 4, 5, 6, 7, 8, 9, 10, 0, 0}},
      {"start alone, array shorter", "seq", {3}, {}, 5, {3, 4, 5, 0, 0}},
      {"start and count", "seq", {4}, {3}, 3, {4, 5, 6}},
      {"count alone", "seq", {}, {2}, 4, {1, 2, 0, 0}},
      {"entries beyond the dimensions ignored", "seq", {2, 5, 7}, {3, 9, 9}, 3, {2, 3, 4}},
      {"start 0 and negative count beyond the dimensions ignored", "seq", {2, 0}, {3, -1}, 3, {2, 3, 4}},
      {"start 0 beyond the dimensions ignored, start alone", "seq", {2, 0, -5}, {}, 3, {2, 3, 0}},
      {"one record of rec3 by count", "rec3", {1, 1, 2}, {3, 1, 1}, 3, {201, 202, 203}},
      {"start beyond the available extent reads nothing", "seq", {9}, {}, 5, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FArray<double, 1> a({c.extent}, -1);
    NcdfGetvarArgs<double> args;
    if (!c.start.empty()) args.start = Seq(c.start);
    if (!c.count.empty()) args.count = Seq(c.count);
    ncdf_getvar_1d_eightbytereal(c.var, a, args);
    EXPECT_EQ(flat_of(a), c.expect);
  }

  // A 2 x 2 block from the middle of a 2-D variable.
  const std::array<std::int32_t, 2> s{2, 1}, n{2, 2};
  FArray<double, 2> b({2, 2}, -1);
  ncdf_getvar_2d_eightbytereal("v_double", b, {.start = Seq(s), .count = Seq(n)});
  EXPECT_EQ(flat_of(b), (std::vector<double>{2, 3, 5, 6}));

  // A strided section: every second element of a six-element array.
  FArray<double, 1> big({6}, -1);
  const std::array<std::int32_t, 1> three{3};
  ncdf_getvar_1d_eightbytereal("seq", FArrayView<double, 1>(big.data(), {3}, {2}), {.count = Seq(three)});
  EXPECT_EQ(flat_of(big), (std::vector<double>{1, -1, 2, -1, 3, -1}));
}

TEST_F(NcdfGetvar, ScaleFactorAndOffset) {
  ncdf_open(ncdf_test::main_file());
  // packed: stored -4, 0, 2, 20000, factor 0.5, offset 10.
  FArray<double, 1> d({4}, 0);
  ncdf_getvar_1d_eightbytereal("packed", d);
  EXPECT_EQ(flat_of(d), (std::vector<double>{8, 10, 11, 10010}));
  FArray<float, 1> f({4}, 0);
  ncdf_getvar_1d_fourbytereal("packed", f);
  EXPECT_EQ(flat_of(f), (std::vector<double>{8, 10, 11, 10010}));
  FArray<twobyteint, 1> s({4}, 0);
  ncdf_getvar_1d_twobyteint("packed", s);
  EXPECT_EQ(flat_of(s), (std::vector<double>{8, 10, 11, 10010}));

  // Offset alone, every integer kind.
  FArray<onebyteint, 1> b({4}, 0);
  ncdf_getvar_1d_onebyteint("offset_only", b);
  EXPECT_EQ(flat_of(b), (std::vector<double>{8, 9, 10, 11}));
  FArray<eightbyteint, 1> l({4}, 0);
  ncdf_getvar_1d_eightbyteint("offset_only", l);
  EXPECT_EQ(flat_of(l), (std::vector<double>{8, 9, 10, 11}));

  // A fractional factor on integer kinds: 10, 20, 35, -35 times 0.1, truncated toward zero.
  FArray<fourbyteint, 1> i4({4}, 0);
  ncdf_getvar_1d_fourbyteint("tenths", i4);
  EXPECT_EQ(flat_of(i4), (std::vector<double>{1, 2, 3, -3}));
  ncdf_getvar_1d_eightbyteint("tenths", l);
  EXPECT_EQ(flat_of(l), (std::vector<double>{1, 2, 3, -3}));

  // big: factor 2, offset 1; 16383 gives the largest 16-bit value.
  const std::array<std::int32_t, 1> three{3};
  FArray<twobyteint, 1> s3({3}, 0);
  ncdf_getvar_1d_twobyteint("big", s3, {.count = Seq(three)});
  EXPECT_EQ(flat_of(s3), (std::vector<double>{3, 5, 32767}));

  // Leading values of attributes longer than expected: factor 2 (of 2, 3).
  ncdf_getvar_1d_eightbytereal("odd_atts", d);
  EXPECT_EQ(flat_of(d), (std::vector<double>{2, 4, 6, 8}));
}

TEST_F(NcdfGetvar, ValidRangeAndUnits) {
  ncdf_open(ncdf_test::main_file());
  const double c2k = 273.15;
  FArray<double, 1> d({4}, 0);

  // tempc in degC, valid range (-100, 100), a missing value -999.
  std::string units = "kelvin    ";
  std::array<double, 2> range{0, 0};
  ncdf_getvar_1d_eightbytereal("tempc", d, {.units = &units, .range = &range});
  EXPECT_EQ(flat_of(d), (std::vector<double>{-999, 0 + c2k, 20 + c2k, 100 + c2k}));
  EXPECT_EQ(range[0], -100 + c2k);
  EXPECT_EQ(range[1], 100 + c2k);
  EXPECT_EQ(units, "kelvin    ");

  // A blank unit asks for no conversion and learns the file's unit.
  units = std::string(8, ' ');
  ncdf_getvar_1d_eightbytereal("tempc", d, {.units = &units, .range = &range});
  EXPECT_EQ(flat_of(d), (std::vector<double>{-999, 0, 20, 100}));
  EXPECT_EQ(units, "degC    ");
  EXPECT_EQ(range, (std::array<double, 2>{-100, 100}));

  // Without units the range comes back as stored; without valid_range the
  // caller's values stay.
  range = {1, 2};
  ncdf_getvar_1d_eightbytereal("tempc", d, {.range = &range});
  EXPECT_EQ(range, (std::array<double, 2>{-100, 100}));
  range = {5, 6};
  ncdf_getvar_1d_eightbytereal("nounits", d, {.range = &range});
  EXPECT_EQ(range, (std::array<double, 2>{5, 6}));

  // Packed data: the range is that of the stored values (-10000, 10000), the
  // data scaled by 0.01; stored -30000 lies outside and keeps its scaled
  // value -300, while the scaled -300 itself would lie inside the range.
  units = "kelvin";
  ncdf_getvar_1d_eightbytereal("tpack", d, {.units = &units, .range = &range});
  EXPECT_EQ(flat_of(d), (std::vector<double>{-300, 0 + c2k, 20 + c2k, 100 + c2k}));
  EXPECT_EQ(range, (std::array<double, 2>{-10000 + c2k, 10000 + c2k}));

  // Attributes longer than expected: the first two range values, the first
  // 256 characters of the unit.
  units = std::string(300, ' ');
  ncdf_getvar_1d_eightbytereal("odd_atts", d, {.units = &units, .range = &range});
  EXPECT_EQ(range, (std::array<double, 2>{0, 10}));
  const std::string cdl = ncdf_test::main_cdl;
  const std::size_t from = cdl.find("LONGUNIT_");
  const std::string long_unit = cdl.substr(from, cdl.find('"', from) - from);
  ASSERT_GT(long_unit.size(), 256u);
  EXPECT_EQ(units, long_unit.substr(0, 256) + std::string(44, ' '));

  // Integer kind with units: the same rule on the stored values.
  FArray<fourbyteint, 1> i4({4}, 0);
  units = "kelvin";
  std::array<fourbyteint, 2> irange{0, 0};
  ncdf_getvar_1d_fourbyteint("tempc", i4, {.units = &units, .range = &irange});
  EXPECT_EQ(flat_of(i4), (std::vector<double>{-999, 273, 293, 373}));
  EXPECT_EQ(irange, (std::array<fourbyteint, 2>{173, 373}));
}

TEST_F(NcdfGetvar, SixtyFourBitIntegers) {
  FArray<eightbyteint, 1> l({3}, 0);
  // netCDF-4: read whole.
  ncdf_getvar_1d_eightbyteint("big64", l, {.file = ncdf_test::make_file("int64", ncdf_test::int64_cdl, "nc4")});
  EXPECT_EQ(l(1), 5000000000LL);
  EXPECT_EQ(l(2), -5000000000LL);
  EXPECT_EQ(l(3), 7);
  // CDF-5: through 32-bit integers, fine for small values.
  const std::string cdf5 = ncdf_test::cdf5_int64_file();
  ncdf_getvar_1d_eightbyteint("small64", l, {.file = cdf5});
  EXPECT_EQ(flat_of(l), (std::vector<double>{1, -2, 3}));
  // Values beyond 32 bits fail there, arrays and single values alike, as
  // they do for the 32-bit reader.
  const std::function<void()> reads[] = {
      [&] { ncdf_getvar_1d_eightbyteint("big64", l, {.file = cdf5}); },
      [&] {
        FArray<fourbyteint, 1> i({3}, 0);
        ncdf_getvar_1d_fourbyteint("big64", i, {.file = cdf5});
      },
      [&] {
        eightbyteint x = 0;
        ncdf_getvar_eightbyteint("big64", x, {.file = cdf5});
      },
  };
  for (const auto& read : reads) {
    const ChildResult r = run_child(read);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, fatal_report("NetCDF: Numeric conversion not representable"));
  }
}

TEST_F(NcdfGetvar, ReadFlagsAndFileSelection) {
  const std::string main = ncdf_test::main_file();
  const std::string other = ncdf_test::main_file("nc6");
  std::int32_t id = -1;
  ncdf_open(main, &id);
  int seq_id = -1, five_id = -1, g2 = -1;
  ASSERT_EQ(nc_inq_varid(id, "seq", &seq_id), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(id, "five", &five_id), NC_NOERR);

  const int fds = open_descriptors();
  FArray<double, 1> a({10}, 0);
  ncdf_getvar_1d_eightbytereal("seq", a, {.file = other, .ncid = 999});  // another file: no flag, closed again
  ncdf_getvar_1d_eightbytereal("seq", a, {.file = main + "   "});        // the current file by name
  EXPECT_EQ(open_descriptors(), fds);
  EXPECT_EQ(ncdf_ncid, id);
  std::vector<bool> expect(22, false);
  expect[static_cast<std::size_t>(seq_id)] = true;
  EXPECT_EQ(*ncdf_read, expect);

  // A path naming the root group reads the variable but marks nothing.
  FArray<double, 5> f({2, 2, 2, 2, 2}, 0);
  ncdf_getvar_5d_eightbytereal("/five", f);
  EXPECT_EQ(f(2, 2, 2, 2, 2), 31);
  EXPECT_EQ(*ncdf_read, expect);

  // A read by the id of another open file marks nothing either.
  std::int32_t gid = -1;
  ASSERT_EQ(nc_open(ncdf_test::groups_file().c_str(), NC_NOWRITE, &gid), NC_NOERR);
  ASSERT_EQ(nc_inq_ncid(gid, "g1", &g2), NC_NOERR);
  FArray<double, 1> v({1}, 0);
  ncdf_getvar_1d_eightbytereal("v", v, {.ncid = g2});  // a plain name in a group given by id
  EXPECT_EQ(v(1), 2);
  EXPECT_EQ(*ncdf_read, expect);
  nc_close(gid);

  ncdf_getvar_5d_eightbytereal("five", f);
  expect[static_cast<std::size_t>(five_id)] = true;
  EXPECT_EQ(*ncdf_read, expect);
}

TEST_F(NcdfGetvar, FatalEnds) {
  const std::string main = ncdf_test::main_file();
  const std::string groups = ncdf_test::groups_file();
  const std::string label = " \nFATAL ERROR (from ncdf_getvar):  ";
  struct Case {
    const char* what;
    std::function<void()> run;
    std::string out;
    std::string err;
  };
  auto read1 = [](const char* var, std::int32_t extent, NcdfGetvarArgs<double> args = {}) {
    FArray<double, 1> a({extent}, 0);
    ncdf_getvar_1d_eightbytereal(var, a, args);
  };
  static const std::array<std::int32_t, 3> rec_block{3, 2, 1};
  static const std::array<std::int32_t, 1> ten{10}, minus{-1}, zero{0};
  static const std::array<std::int32_t, 5> twos{2, 2, 2, 2, 2};
  static std::string units(10, ' ');
  const Case cases[] = {
      {"missing variable",
       [&] {
         ncdf_open(main);
         read1("nothing", 1);
       },
       "ERROR: Variable not found: nothing\n", fatal_report("NetCDF: Variable not found")},
      {"no current file", [&] { read1("seq", 10); }, "ERROR: Variable not found: seq\n",
       fatal_report("NetCDF: Not a valid ID")},
      {"missing group", [&] { read1("/g1/nope/v", 1, {.file = groups}); }, "ERROR: Group ID not found: nope\n",
       fatal_report(nc_strerror(NC_ENOGRP))},
      {"missing units",
       [&] {
         ncdf_open(main);
         read1("nounits", 4, {.units = &units});
       },
       "ERROR: Attribute units not found for variable: nounits\n", fatal_report("NetCDF: Attribute not found")},
      {"text scale_factor",
       [&] {
         ncdf_open(main);
         read1("text_scale", 4);
       },
       "ERROR: Attribute scale_factor not found for variable: text_scale\n", fatal_report(nc_strerror(NC_ECHAR))},
      {"scaled value beyond the kind",
       [&] {
         ncdf_open(main);
         FArray<twobyteint, 1> s({4}, 0);
         ncdf_getvar_1d_twobyteint("big", s);
       },
       "ERROR: Scaled value does not fit the data type of variable: big\n",
       fatal_report("NetCDF: Numeric conversion not representable")},
      {"rec on a variable without record dimension",
       [&] {
         ncdf_open(main);
         read1("seq", 10, {.rec = 1});
       },
       "", fatal_report("NetCDF: nc_rec op when there are no record vars")},
      {"rec on a file without unlimited dimension",
       [&] { read1("small64", 3, {.file = ncdf_test::make_file("int64", ncdf_test::int64_cdl, "nc4"), .rec = 1}); }, "",
       fatal_report("NetCDF: nc_rec op when there are no record vars")},
      {"rec beyond the records",
       [&] {
         ncdf_open(main);
         read1("irec", 1, {.rec = 4});
       },
       "", fatal_report(nc_strerror(NC_EINVALCOORDS))},
      {"too few array dimensions",
       [&] {
         ncdf_open(main);
         read1("rec3", 3, {.count = Seq(rec_block)});
       },
       "", label + "Data array does not have enough dimensions to hold requested data.\n \n"},
      {"rank 4 for five dimensions of count 2",
       [&] {
         ncdf_open(main);
         FArray<double, 4> a({2, 2, 2, 4}, 0);
         ncdf_getvar_4d_eightbytereal("five", a, {.count = Seq(twos)});
       },
       "", label + "Data array does not have enough dimensions to hold requested data.\n \n"},
      {"count beyond the array",
       [&] {
         ncdf_open(main);
         read1("seq", 5, {.count = Seq(ten)});
       },
       "", label + "Data array is too small to hold requested data.\n \n"},
      {"negative count",
       [&] {
         ncdf_open(main);
         read1("seq", 5, {.count = Seq(minus)});
       },
       "", fatal_report(nc_strerror(NC_EEDGE))},
      {"start 0",
       [&] {
         ncdf_open(main);
         read1("seq", 5, {.start = Seq(zero)});
       },
       "", fatal_report(nc_strerror(NC_EINVALCOORDS))},
      {"count beyond the variable",
       [&] {
         ncdf_open(main);
         read1("seq", 20, {.count = Seq(std::array<std::int32_t, 1>{20})});
       },
       "", fatal_report(nc_strerror(NC_EEDGE))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult r = run_child(c.run);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// A work array of (2^31 - 1)^2 bytes: within the byte-count limit, beyond any
// memory. Under AddressSanitizer its allocator notes the refused request on a
// line of its own first.
TEST_F(NcdfGetvar, WorkArrayBeyondAnyMemoryStops) {
  const std::string main = ncdf_test::main_file();
  EXPECT_EXIT(
      {
        ncdf_open(main);
        onebyteint one = 0;
        ncdf_getvar_2d_onebyteint("v_byte", FArrayView<onebyteint, 2>(&one, {2147483647, 2147483647}));
      },
      ::testing::ExitedWithCode(3),
      "^(==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n)?"
      "FATAL ERROR: Out of memory: the array storage could not be obtained.\n$");
}

}  // namespace
