// Constants shared by the processing routines.
#pragma once

namespace tarn {

// Marks undefined model-phase, bending-angle, dry-temperature and dry-pressure values.
inline constexpr double pp_missing_value = -99999000.0;
// Speed of light in vacuum (m/s).
inline constexpr double c_light = 299792458.0;

}  // namespace tarn
