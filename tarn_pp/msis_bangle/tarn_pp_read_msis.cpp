// Readers of the refractivity-coefficient file.
#include "tarn_pp/msis_bangle/tarn_pp_read_msis.hpp"

#include <initializer_list>
#include <string>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_utils/arrays/callocate.hpp"
#include "tarn_utils/common/fixed_text.hpp"
#include "tarn_utils/messages/messages.hpp"
#include "tarn_utils/ncdf/ncdf.hpp"

namespace tarn {

namespace {

// Extents taken from the file: Z zonal degrees, L order-1 degrees, K Chebyshev
// terms, and the length of everything beyond them in "<prefix>Ac0" (the records).
struct Layout {
  // Trimmed of trailing characters by trim_trailing, and used only to name the file in refusal
  // messages.
  std::string file;
  // nrest is the element count of "<prefix>Ac0" divided by Z * K, so with Z = 5, K = 3 and 180
  // elements it is 12 records; integer division drops any remainder.
  std::int32_t Z = 0, L = 0, K = 0, nrest = 0;
};

// Closes the netCDF layer's current file before the fatal message ends the process.
[[noreturn]] void refuse(const Layout& lay, const std::string& what) {
  ncdf_close();
  fatal("Coefficient file " + lay.file + ": " + what);
}

// Refuses a variable whose leading extents differ from the expected ones or
// that has more than the record dimension beyond them.
void check_extents(const Layout& lay, const std::string& name, std::initializer_list<std::int32_t> expected) {
  // Dimension numbers passed to ncdf_sgetsize count from 1, in the order of `expected`.
  std::int32_t dim = 0;
  // Product of the expected leading extents, held in 64 bits so that it cannot overflow int32.
  std::int64_t inner = 1;
  for (const std::int32_t e : expected) {
    ++dim;
    std::int32_t size = 0;
    ncdf_sgetsize(name, size, dim);
    if (size != e) {
      refuse(lay, "variable " + name + " has " + std::to_string(size) + " elements along dimension " +
                      std::to_string(dim) + ", expected " + std::to_string(e));
    }
    inner *= e;
  }
  std::int32_t total = 0;
  // With no dimension given, ncdf_sgetsize returns the variable's total element count, which must
  // equal the leading extents times the record count (5 * 3 * 12 = 180 in the example above); an
  // extra dimension or a different record count fails here.
  ncdf_sgetsize(name, total, std::nullopt);
  if (static_cast<std::int64_t>(total) != inner * lay.nrest) {
    refuse(lay, "variable " + name + " does not have the dimensions (record" +
                    (expected.size() == 2 ? std::string(", term") : std::string()) + ", degree)");
  }
}

// Reads one variable at record `month` into its allocated array, then checks
// the variable's extents against the array's.
void read_2d(const Layout& lay, const std::string& name, std::int32_t month, FArray<double, 2>& arr) {
  // The variable is read first and checked afterwards, against the extents the array was allocated
  // with.
  ncdf_getvar_2d_eightbytereal(name, arr, {.rec = month});
  check_extents(lay, name, {static_cast<std::int32_t>(arr.extent(1)), static_cast<std::int32_t>(arr.extent(2))});
}

void read_1d(const Layout& lay, const std::string& name, std::int32_t month, FArray<double, 1>& arr) {
  ncdf_getvar_1d_eightbytereal(name, arr, {.rec = month});
  check_extents(lay, name, {static_cast<std::int32_t>(arr.extent(1))});
}

// Steps shared by both readers: open, sizes, the Chebyshev arrays.
template <class Coeffs>
Layout open_and_read_c(std::string_view file, const std::string& prefix, std::int32_t month, Coeffs& coeff) {
  Layout lay;
  lay.file = std::string(trim_trailing(file));
  ncdf_open(lay.file);
  // Z and K are the first two dimensions of Ac0, and L is the first dimension of Ac1.
  ncdf_sgetsize(prefix + "Ac0", lay.Z, 1);
  ncdf_sgetsize(prefix + "Ac0", lay.K, 2);
  ncdf_sgetsize(prefix + "Ac1", lay.L, 1);
  // Needs one zonal degree more than order-1 degrees, e.g. L = 4 and Z = 5, and at least one term.
  if (lay.L < 1 || lay.K < 1 || lay.Z != lay.L + 1) {
    refuse(lay, prefix + "Ac0 holds " + std::to_string(lay.Z) + " degrees and " + std::to_string(lay.K) + " terms, " +
                    prefix + "Ac1 " + std::to_string(lay.L) +
                    " degrees: expected at least one term and one degree more in " + prefix + "Ac0");
  }
  std::int32_t total = 0;
  ncdf_sgetsize(prefix + "Ac0", total, std::nullopt);
  // A total that is not a multiple of Z * K gives a truncated nrest, and check_extents then
  // refuses Ac0 itself.
  lay.nrest = total / (lay.Z * lay.K);
  // Allocated from the file's own extents, so each later check compares a variable with the Ac0
  // and Ac1 layout.
  callocate_2d_eightbytereal(coeff.Ac0, {lay.Z, lay.K}, pp_missing_value);
  callocate_2d_eightbytereal(coeff.Ac1, {lay.L, lay.K}, pp_missing_value);
  callocate_2d_eightbytereal(coeff.Bc1, {lay.L, lay.K}, pp_missing_value);
  read_2d(lay, prefix + "Ac0", month, coeff.Ac0);
  read_2d(lay, prefix + "Ac1", month, coeff.Ac1);
  read_2d(lay, prefix + "Bc1", month, coeff.Bc1);
  return lay;
}

// One profile parameter: zonal, cosine and sine series.
void read_parameter(const Layout& lay, const std::string& prefix, char letter, std::int32_t month,
                    FArray<double, 1>& a0, FArray<double, 1>& a1, FArray<double, 1>& b1) {
  callocate_1d_eightbytereal(a0, lay.Z, pp_missing_value);
  callocate_1d_eightbytereal(a1, lay.L, pp_missing_value);
  callocate_1d_eightbytereal(b1, lay.L, pp_missing_value);
  // Builds names such as "ref_Aa0", "ref_Aa1" and "ref_Ba1" from the prefix and letter.
  const std::string l(1, letter);
  read_1d(lay, prefix + "A" + l + "0", month, a0);
  read_1d(lay, prefix + "A" + l + "1", month, a1);
  read_1d(lay, prefix + "B" + l + "1", month, b1);
}

template <class Coeffs>
void clear_common(Coeffs& c) {
  // Drops the arrays of an earlier call so that each one is allocated afresh for this month.
  for (auto* a : {&c.Ac0, &c.Ac1, &c.Bc1}) a->deallocate();
  for (auto* a : {&c.Aa0, &c.Aa1, &c.Ba1, &c.Ab0, &c.Ab1, &c.Bb1, &c.Ad0, &c.Ad1, &c.Bd1}) a->deallocate();
}

}  // namespace

void tarn_pp_read_msis_ref(std::string_view file, std::int32_t month, MsisRefCoeffs& coeff) {
  // open_and_read_c leaves the file open for the parameter series, so it is closed only after the
  // last read.
  clear_common(coeff);
  const std::string prefix = "ref_";
  const Layout lay = open_and_read_c(file, prefix, month, coeff);
  read_parameter(lay, prefix, 'a', month, coeff.Aa0, coeff.Aa1, coeff.Ba1);
  read_parameter(lay, prefix, 'b', month, coeff.Ab0, coeff.Ab1, coeff.Bb1);
  read_parameter(lay, prefix, 'd', month, coeff.Ad0, coeff.Ad1, coeff.Bd1);
  ncdf_close();
}

void tarn_pp_read_msis_ba(std::string_view file, std::int32_t month, MsisBaCoeffs& coeff) {
  clear_common(coeff);
  // The e series exist only in the bending-angle set, so clear_common does not reach them.
  for (auto* a : {&coeff.Ae0, &coeff.Ae1, &coeff.Be1}) a->deallocate();
  const std::string prefix = "ba_";
  const Layout lay = open_and_read_c(file, prefix, month, coeff);
  read_parameter(lay, prefix, 'a', month, coeff.Aa0, coeff.Aa1, coeff.Ba1);
  read_parameter(lay, prefix, 'b', month, coeff.Ab0, coeff.Ab1, coeff.Bb1);
  read_parameter(lay, prefix, 'd', month, coeff.Ad0, coeff.Ad1, coeff.Bd1);
  read_parameter(lay, prefix, 'e', month, coeff.Ae0, coeff.Ae1, coeff.Be1);
  ncdf_close();
}

}  // namespace tarn
