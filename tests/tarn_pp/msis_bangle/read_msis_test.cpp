// Readers of the refractivity-coefficient file on small files written here.
#include <gtest/gtest.h>
#include <netcdf.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_pp/msis_bangle/tarn_pp_read_msis.hpp"
#include "tarn_utils/ncdf/ncdf.hpp"

namespace tarn {
namespace {

// Coefficient value stored at record r, term j, degree element l (1-based).
double coded(int r, int j, int l) { return r * 1000.0 + j * 10.0 + l + 0.5; }

// The layout of a coefficient file: variable-name prefix, the letters of the
// coefficient sets besides the Chebyshev set c, the highest degree L, the
// number of Chebyshev terms K, and the number of records.
struct CoefficientFileLayout {
  // Each letter in letters adds three one-dimensional sets, A<c>0, A<c>1 and B<c>1. The prefix
  // "ref_" is the one tarn_pp_read_msis_ref reads; the bending-angle test switches to "ba_" and
  // "abde".
  std::string prefix = "ref_";
  std::string letters = "abd";
  // Zonal arrays (…0) get L + 1 degree elements and order-1 arrays (…1) get L. The 12 records
  // allow months 1 to 12, so month 13 runs past the end.
  int L = 2, K = 3, nrec = 12;
  // Variable name -> (first extent, second extent) replacing the layout's.
  std::map<std::string, std::pair<int, int>> odd;
};

// Records a test failure, with the library's message text, for any status other than NC_NOERR.
void check(int status) { ASSERT_EQ(status, NC_NOERR) << nc_strerror(status); }

// Writes a coefficient file of that layout (netCDF-4), records 1 .. nrec.
void write_file(const std::string& path, const CoefficientFileLayout& layout) {
  int nc = 0;
  check(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &nc));
  int drec = 0;
  // Record r is stored at index r - 1 along this unlimited dimension.
  check(nc_def_dim(nc, "month", NC_UNLIMITED, &drec));
  struct Var {
    std::string name;
    int n1, n2;  // n2 = 0: one dimension besides the record
  };
  std::vector<Var> vars;
  // An entry in layout.odd replaces both extents. A second extent of 0 makes the variable
  // one-dimensional, and a nonzero one makes it two-dimensional, as ref_Ba1 with {2, 3} shows.
  auto add = [&](const std::string& name, int n1, int n2) {
    const auto it = layout.odd.find(name);
    if (it != layout.odd.end()) {
      n1 = it->second.first;
      n2 = it->second.second;
    }
    vars.push_back({name, n1, n2});
  };
  // The Chebyshev set c is two-dimensional: degree elements by K terms.
  add(layout.prefix + "Ac0", layout.L + 1, layout.K);
  add(layout.prefix + "Ac1", layout.L, layout.K);
  add(layout.prefix + "Bc1", layout.L, layout.K);
  for (const char c : layout.letters) {
    add(layout.prefix + "A" + c + "0", layout.L + 1, 0);
    add(layout.prefix + "A" + c + "1", layout.L, 0);
    add(layout.prefix + "B" + c + "1", layout.L, 0);
  }
  std::vector<int> ids;
  for (const Var& v : vars) {
    int d1 = 0, d2 = 0, id = 0;
    // Each variable gets its own dimensions, named <name>_n1 and _n2, so odd extents never clash
    // with those of other variables.
    check(nc_def_dim(nc, (v.name + "_n1").c_str(), static_cast<size_t>(v.n1), &d1));
    if (v.n2 > 0) {
      check(nc_def_dim(nc, (v.name + "_n2").c_str(), static_cast<size_t>(v.n2), &d2));
      // With n1 last, the degree index l varies fastest in the file. That matches the buffer below
      // and expect_2d's a(l, j) == coded(rec, j, l).
      const int dims[3] = {drec, d2, d1};
      check(nc_def_var(nc, v.name.c_str(), NC_DOUBLE, 3, dims, &id));
    } else {
      const int dims[2] = {drec, d1};
      check(nc_def_var(nc, v.name.c_str(), NC_DOUBLE, 2, dims, &id));
    }
    ids.push_back(id);
  }
  // Leaves define mode, which must happen before any data is written.
  check(nc_enddef(nc));
  for (std::size_t k = 0; k < vars.size(); ++k) {
    const Var& v = vars[k];
    // A one-dimensional variable is written as a single term, so its values are coded(r, 1, l),
    // which is what expect_1d checks.
    const int n2 = v.n2 > 0 ? v.n2 : 1;
    // For example, record 7, term 2, element 3 holds 7000 + 20 + 3 + 0.5 = 7023.5.
    for (int r = 1; r <= layout.nrec; ++r) {
      std::vector<double> buf;
      for (int j = 1; j <= n2; ++j)
        for (int l = 1; l <= v.n1; ++l) buf.push_back(coded(r, j, l));
      if (v.n2 > 0) {
        const size_t start[3] = {static_cast<size_t>(r - 1), 0, 0};
        const size_t count[3] = {1, static_cast<size_t>(v.n2), static_cast<size_t>(v.n1)};
        check(nc_put_vara_double(nc, ids[k], start, count, buf.data()));
      } else {
        const size_t start[2] = {static_cast<size_t>(r - 1), 0};
        const size_t count[2] = {1, static_cast<size_t>(v.n1)};
        check(nc_put_vara_double(nc, ids[k], start, count, buf.data()));
      }
    }
  }
  check(nc_close(nc));
}

std::string temp_path(const std::string& stem) {
  // The process id keeps runs that happen at the same time from writing to the same file.
  return std::string(TARN_BINARY_DIR) + "/read_msis_" + stem + "_" + std::to_string(::getpid()) + ".nc";
}

// The extent is checked first, so the element loop never indexes past the array.
void expect_1d(const FArray<double, 1>& a, int n, int rec, const char* what) {
  ASSERT_EQ(a.extent(1), n) << what;
  for (int l = 1; l <= n; ++l) EXPECT_EQ(a(l), coded(rec, 1, l)) << what << " " << l;
}

void expect_2d(const FArray<double, 2>& a, int n1, int n2, int rec, const char* what) {
  ASSERT_EQ(a.extent(1), n1) << what;
  ASSERT_EQ(a.extent(2), n2) << what;
  for (int j = 1; j <= n2; ++j)
    for (int l = 1; l <= n1; ++l) EXPECT_EQ(a(l, j), coded(rec, j, l)) << what << " " << l << "," << j;
}

// Months 1, 7 and 12 must come back as records 1, 7 and 12. After each read, ncdf_ncid is -1 and
// ncdf_ncname is blank, so the reader closes the file and leaves the shared netCDF state empty.
TEST(ReadMsis, ReadsTheRecordOfTheMonthAndClosesTheFile) {
  const CoefficientFileLayout layout;
  const std::string path = temp_path("good");
  write_file(path, layout);
  const int L = layout.L, K = layout.K;
  // Month 7 passes the path with trailing blanks.
  for (const int month : {1, 7, 12}) {
    MsisRefCoeffs c;
    // A name padded with blanks opens the same file.
    tarn_pp_read_msis_ref(month == 7 ? path + "    " : path, month, c);
    expect_2d(c.Ac0, L + 1, K, month, "Ac0");
    expect_2d(c.Ac1, L, K, month, "Ac1");
    expect_2d(c.Bc1, L, K, month, "Bc1");
    expect_1d(c.Aa0, L + 1, month, "Aa0");
    expect_1d(c.Aa1, L, month, "Aa1");
    expect_1d(c.Ba1, L, month, "Ba1");
    expect_1d(c.Ab0, L + 1, month, "Ab0");
    expect_1d(c.Ab1, L, month, "Ab1");
    expect_1d(c.Bb1, L, month, "Bb1");
    expect_1d(c.Ad0, L + 1, month, "Ad0");
    expect_1d(c.Ad1, L, month, "Ad1");
    expect_1d(c.Bd1, L, month, "Bd1");
    EXPECT_EQ(ncdf_ncid, -1);
    EXPECT_TRUE(ncdf_ncname.trimmed().empty());
  }
  std::remove(path.c_str());
}

TEST(ReadMsis, BendingAngleSetHasTheFifthParameter) {
  CoefficientFileLayout layout;
  layout.prefix = "ba_";
  layout.letters = "abde";
  const std::string path = temp_path("ba");
  write_file(path, layout);
  MsisBaCoeffs c;
  // Reads record 4, so every checked value encodes 4000 + 10 j + l + 0.5.
  tarn_pp_read_msis_ba(path, 4, c);
  expect_2d(c.Bc1, layout.L, layout.K, 4, "Bc1");
  expect_1d(c.Ad0, layout.L + 1, 4, "Ad0");
  expect_1d(c.Ae0, layout.L + 1, 4, "Ae0");
  expect_1d(c.Ae1, layout.L, 4, "Ae1");
  expect_1d(c.Be1, layout.L, 4, "Be1");
  EXPECT_EQ(ncdf_ncid, -1);
  std::remove(path.c_str());
}

using ReadMsisDeathTest = testing::Test;

// Every case gives one variable the wrong extents. The reader must exit with code 3 and put the
// variable's name after FATAL ERROR.
TEST_F(ReadMsisDeathTest, MismatchedExtentsAreRefusedNamingTheVariable) {
  struct Case {
    const char* variable;
    std::pair<int, int> extents;
  };
  // L = 2, K = 3: zonal 3, order-1 2 degrees.
  const Case cases[] = {{"ref_Ab1", {3, 0}}, {"ref_Ad0", {2, 0}}, {"ref_Bc1", {2, 4}},
                        {"ref_Ac1", {2, 2}}, {"ref_Ac0", {2, 3}}, {"ref_Ba1", {2, 3}}};
  for (const Case& c : cases) {
    CoefficientFileLayout layout;
    layout.odd[c.variable] = c.extents;
    const std::string path = temp_path(std::string("odd_") + c.variable);
    write_file(path, layout);
    // The exit(0) after the read means that a file the reader accepts fails the expected exit code
    // of 3.
    EXPECT_EXIT(
        {
          MsisRefCoeffs coeff;
          tarn_pp_read_msis_ref(path, 1, coeff);
          std::exit(0);
        },
        testing::ExitedWithCode(3), std::string("FATAL ERROR.*") + c.variable)
        << c.variable;
    std::remove(path.c_str());
  }
}

// Three failures are covered: a nonexistent name, whose message shows it without the trailing
// blanks; a bending-angle read of a refractivity-only file; and month 13, past the 12 records.
TEST_F(ReadMsisDeathTest, MissingFileVariablesAndRecordsEndTheProcess) {
  const std::string path = temp_path("refonly");
  write_file(path, CoefficientFileLayout{});
  EXPECT_EXIT(
      {
        MsisRefCoeffs coeff;
        tarn_pp_read_msis_ref("no_such_coefficients.nc  ", 1, coeff);
      },
      testing::ExitedWithCode(3), "File no_such_coefficients.nc does not exist");
  // A file holding only the refractivity set serves no bending-angle read.
  EXPECT_EXIT(
      {
        MsisBaCoeffs coeff;
        tarn_pp_read_msis_ba(path, 1, coeff);
      },
      testing::ExitedWithCode(3), "NetCDF: Variable not found");
  // A month beyond the records.
  EXPECT_EXIT(
      {
        MsisRefCoeffs coeff;
        tarn_pp_read_msis_ref(path, 13, coeff);
      },
      testing::ExitedWithCode(3), "FATAL ERROR");
  // Each test removes the file it wrote.
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tarn
