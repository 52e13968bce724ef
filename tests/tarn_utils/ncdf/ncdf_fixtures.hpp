// Small netCDF files made at test time with ncgen from the CDL texts below,
// the fixture that starts each test from a fresh state, and a child-process
// runner for the fatal paths.
#pragma once

#include <fcntl.h>
#include <netcdf.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarn_utils/messages/messages.hpp"
#include "tarn_utils/ncdf/ncdf.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/program_run.hpp"

namespace ncdf_test {

// Variables of the classic data model, so the same text serves every format.
// Values are chosen so each read can be checked by hand: in the 2-D variables
// element (lat j, lon i) holds 3 (j - 1) + i; record t of rec3 adds 100 t.
inline const char* const main_cdl = R"(netcdf main {
dimensions:
  time = UNLIMITED ;
  lat = 2 ;
  lon = 3 ;
  n10 = 10 ;
  n4 = 4 ;
  len8 = 8 ;
  d2 = 2 ;
variables:
  double v_double(lat, lon) ;
  float v_float(lat, lon) ;
  int v_int(lat, lon) ;
  short v_short(lat, lon) ;
  byte v_byte(lat, lon) ;
  double rec3(time, lat, lon) ;
  double seq(n10) ;
  double five(d2, d2, d2, d2, d2) ;
  short packed(n4) ;
    packed:scale_factor = 0.5 ;
    packed:add_offset = 10. ;
  short offset_only(n4) ;
    offset_only:add_offset = 7s ;
  int tenths(n4) ;
    tenths:scale_factor = 0.1 ;
  short big(n4) ;
    big:scale_factor = 2s ;
    big:add_offset = 1s ;
  double tempc(n4) ;
    tempc:units = "degC" ;
    tempc:valid_range = -100., 100. ;
  short tpack(n4) ;
    tpack:units = "degC" ;
    tpack:scale_factor = 0.01 ;
    tpack:valid_range = -10000s, 10000s ;
  double nounits(n4) ;
  double odd_atts(n4) ;
    odd_atts:scale_factor = 2., 3. ;
    odd_atts:valid_range = 0., 10., 20. ;
    odd_atts:units = "LONGUNIT_0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789" ;
  double text_scale(n4) ;
    text_scale:scale_factor = "two" ;
  char word(len8) ;
  char words(time, len8) ;
  char c0 ;
  double scalar ;
    scalar:scale_factor = 4. ;
  int irec(time) ;
data:
  v_double = 1, 2, 3, 4, 5, 6 ;
  v_float = 1, 2, 3, 4, 5, 6 ;
  v_int = 1, 2, 3, 4, 5, 6 ;
  v_short = 1, 2, 3, 4, 5, 6 ;
  v_byte = 1, 2, 3, 4, 5, 6 ;
  rec3 = 101, 102, 103, 104, 105, 106, 201, 202, 203, 204, 205, 206, 301, 302, 303, 304, 305, 306 ;
  seq = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 ;
  five = 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31 ;
  packed = -4, 0, 2, 20000 ;
  offset_only = 1, 2, 3, 4 ;
  tenths = 10, 20, 35, -35 ;
  big = 1, 2, 16383, 20000 ;
  tempc = -999, 0, 20, 100 ;
  tpack = -30000, 0, 2000, 10000 ;
  nounits = 1, 2, 3, 4 ;
  odd_atts = 1, 2, 3, 4 ;
  text_scale = 1, 2, 3, 4 ;
  word = "abc" ;
  words = "first", "second", "third" ;
  c0 = "x" ;
  scalar = 2.5 ;
  irec = 7, 8, 9 ;
}
)";

// Nested groups; the record dimension of /g1/g2/t is declared in the root group.
inline const char* const groups_cdl = R"(netcdf groups {
dimensions:
  time = UNLIMITED ;
  x = 3 ;
  huge1 = 100000 ;
  huge2 = 100000 ;
variables:
  double v ;
  double huge(huge1, huge2) ;
data:
  v = 1 ;
group: g1 {
  variables:
    double v ;
  data:
    v = 2 ;
  group: g2 {
    variables:
      double v ;
      double t(time, x) ;
    data:
      v = 3 ;
      t = 11, 12, 13, 21, 22, 23 ;
  }
}
}
)";

inline const char* const int64_cdl = R"(netcdf int64 {
dimensions:
  x = 3 ;
variables:
  int64 big64(x) ;
  int64 small64(x) ;
data:
  big64 = 5000000000, -5000000000, 7 ;
  small64 = 1, -2, 3 ;
}
)";

inline const char* const empty_cdl = R"(netcdf empty {
dimensions:
  x = 1 ;
}
)";

// Folder for the generated files, removed when the test program ends.
inline const std::filesystem::path& work_dir() {
  // Never destroyed, so the exit hook below can still use it.
  static const std::filesystem::path& dir = *new std::filesystem::path([] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarn_ncdf_XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    std::filesystem::path p(tmpl);
    static const pid_t owner = ::getpid();
    // Child processes of the fatal-path tests end through exit() too: only
    // the test program itself removes the folder.
    std::atexit([] {
      if (::getpid() != owner) return;
      std::error_code ec;
      std::filesystem::remove_all(work_dir(), ec);
    });
    return p;
  }());
  return dir;
}

// The file made from cdl with ncgen in the given format ("nc3" classic, "nc6"
// 64-bit offset, "nc5" CDF-5, "nc7" netCDF-4 classic model, "nc4" netCDF-4).
inline std::string make_file(const std::string& stem, const char* cdl, const std::string& kind) {
  static std::map<std::string, std::string> made;
  const std::string key = stem + "." + kind;
  if (auto it = made.find(key); it != made.end()) return it->second;
  const auto cdl_path = work_dir() / (key + ".cdl");
  const auto nc_path = work_dir() / (key + ".nc");
  std::ofstream(cdl_path) << cdl;
  const tarn::test_support::ProgramResult r =
      tarn::test_support::run_program("ncgen", {"-k", kind, "-o", nc_path.string(), cdl_path.string()});
  if (r.status != 0) ADD_FAILURE() << "ncgen failed on " << cdl_path << ": " << r.err;
  made[key] = nc_path.string();
  return nc_path.string();
}

// The int64 fixture as a CDF-5 file. ncgen stores 64-bit integers of CDF-5
// files cut to 32 bits, so this one is written through the library itself.
inline std::string cdf5_int64_file() {
  static const std::string path = [] {
    const std::string p = (work_dir() / "int64.cdf5.nc").string();
    int id = -1, dim = -1, big = -1, small = -1;
    const long long big_values[] = {5000000000LL, -5000000000LL, 7};
    const long long small_values[] = {1, -2, 3};
    bool ok = nc_create(p.c_str(), NC_CLOBBER | NC_64BIT_DATA, &id) == NC_NOERR;
    ok = ok && nc_def_dim(id, "x", 3, &dim) == NC_NOERR;
    ok = ok && nc_def_var(id, "big64", NC_INT64, 1, &dim, &big) == NC_NOERR;
    ok = ok && nc_def_var(id, "small64", NC_INT64, 1, &dim, &small) == NC_NOERR;
    ok = ok && nc_enddef(id) == NC_NOERR;
    ok = ok && nc_put_var_longlong(id, big, big_values) == NC_NOERR;
    ok = ok && nc_put_var_longlong(id, small, small_values) == NC_NOERR;
    ok = ok && nc_close(id) == NC_NOERR;
    if (!ok) ADD_FAILURE() << "cannot write " << p;
    return p;
  }();
  return path;
}

// A classic (CDF-1) file written byte by byte, since ncgen refuses what it
// holds: 1025 dimensions d0 .. d1024 of length 1, the double "v1024" on the
// first 1024 of them (value 42.5) and the double "v1025" on all (value 7.25).
// The library opens it and reports 1025 dimensions for "v1025", one more than
// its own limit per variable (NC_MAX_VAR_DIMS), which the classic formats do
// not enforce.
inline std::string many_dims_file() {
  static const std::string path = [] {
    std::string h;
    auto put = [&h](std::uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) h += static_cast<char>((v >> shift) & 0xFF);
    };
    auto put_name = [&](const std::string& name) {
      put(static_cast<std::uint32_t>(name.size()));
      h += name;
      h.append((4 - name.size() % 4) % 4, '\0');
    };
    auto put_double = [&](double x) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &x, sizeof bits);
      put(static_cast<std::uint32_t>(bits >> 32));
      put(static_cast<std::uint32_t>(bits));
    };
    constexpr std::uint32_t ndims = 1025, nc_dimension = 10, nc_variable = 11, nc_double = 6;
    h += std::string("CDF\x01", 4);
    put(0);  // records
    put(nc_dimension);
    put(ndims);
    for (std::uint32_t i = 0; i < ndims; ++i) {
      put_name("d" + std::to_string(i));
      put(1);
    }
    put(0);  // no global attributes
    put(0);
    put(nc_variable);
    put(2);
    std::vector<std::size_t> begin_at;
    for (const std::uint32_t n : {ndims - 1, ndims}) {
      put_name("v" + std::to_string(n));
      put(n);
      for (std::uint32_t i = 0; i < n; ++i) put(i);
      put(0);  // no attributes
      put(0);
      put(nc_double);
      put(8);  // bytes of one value
      begin_at.push_back(h.size());
      put(0);  // offset of the data, set below
    }
    const std::size_t data = h.size();
    for (std::size_t k = 0; k < begin_at.size(); ++k) {
      const auto offset = static_cast<std::uint32_t>(data + 8 * k);
      for (int b = 0; b < 4; ++b)
        h[begin_at[k] + static_cast<std::size_t>(b)] = static_cast<char>((offset >> (24 - 8 * b)) & 0xFF);
    }
    put_double(42.5);
    put_double(7.25);
    const std::string p = (work_dir() / "many_dims.nc").string();
    std::ofstream(p, std::ios::binary) << h;
    return p;
  }();
  return path;
}

inline std::string main_file(const std::string& kind = "nc3") { return make_file("main", main_cdl, kind); }
inline std::string groups_file() { return make_file("groups", groups_cdl, "nc4"); }

// A private copy of a file (for tests that delete it).
inline std::string copy_of(const std::string& path, const std::string& name) {
  const auto dst = work_dir() / name;
  std::filesystem::copy_file(path, dst, std::filesystem::copy_options::overwrite_existing);
  return dst.string();
}

// Puts the layer and the message service back to their start values.
inline void reset_state() {
  if (tarn::ncdf_ncid != -1) tarn::ncdf_close();
  tarn::ncdf_ncid = -1;
  tarn::ncdf_ncname = "";
  tarn::ncdf_nvars = 0;
  tarn::ncdf_read.reset();
  tarn::ncdf_delete_on_error = false;
  tarn::messages::reset_for_testing();
}

// Each test starts and ends with the layer and the message service at their
// start values.
class FreshState : public ::testing::Test {
 protected:
  void SetUp() override { reset_state(); }
  void TearDown() override { reset_state(); }
};

// The number of file descriptors this process has open.
inline int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

using tarn::test_support::ChildResult;

// Runs f in a child process with standard output and error captured; a child
// that returns from f exits with status 0.
template <class F>
ChildResult run_child(F&& f) {
  return tarn::test_support::run_in_child(std::forward<F>(f));
}

// The standard error of a fatal report without routine label.
inline std::string fatal_report(const std::string& text) { return " \nFATAL ERROR:  " + text + "\n \n"; }

}  // namespace ncdf_test
