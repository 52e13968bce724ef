// Readers of the refractivity-coefficient file (netCDF, one record per
// calendar month on its unlimited dimension).
//
// Both open the file as the netCDF layer's current file, take Z and K from the
// first two dimensions of "<prefix>Ac0" and L from the first dimension of
// "<prefix>Ac1", read every coefficient variable at record `month` into fresh
// arrays (filled with pp_missing_value before the read) and close the file.
// A file whose variables do not have the extents Z = L + 1, L, K (L, K >= 1)
// is refused with a fatal message naming the variable.
// Fails: every failure (an unreadable file, refused extents) ends the process with a fatal message (status 3).
#pragma once

#include <cstdint>
#include <string_view>

#include "tarn_pp/msis_bangle/tarn_pp_msis_types.hpp"

namespace tarn {

// Variables "ref_Ac0" .. "ref_Bd1".
void tarn_pp_read_msis_ref(std::string_view file, std::int32_t month, MsisRefCoeffs& coeff);

// Variables "ba_Ac0" .. "ba_Bd1", then "ba_Ae0", "ba_Ae1", "ba_Be1".
void tarn_pp_read_msis_ba(std::string_view file, std::int32_t month, MsisBaCoeffs& coeff);

}  // namespace tarn
