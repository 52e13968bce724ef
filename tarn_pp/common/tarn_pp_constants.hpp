// Constants shared by the processing routines: the missing-value mark, the
// speed of light, and the constants of moist air that the refractivity, the
// dry temperature and the moisture of the model phase share.
// Fails: nothing (constants only).
#pragma once

namespace tarn {

// Marks undefined model-phase, bending-angle, dry-temperature and dry-pressure values.
inline constexpr double pp_missing_value = -99999000.0;
// Speed of light in vacuum (m/s).
inline constexpr double c_light = 299792458.0;

// Refractivity of moist air, N = k1_dry p / T + k3_wet e / T^2 (p total and e
// water-vapour pressure in Pa, T in K), with the dry and wet coefficients of
// the two-term form (E. K. Smith and S. Weintraub, 1953, The constants in the
// equation for atmospheric refractive index at radio frequencies, Proc. IRE 41,
// 1035-1037: 77.6 K/hPa and 3.73e5 K^2/hPa) in SI units.
inline constexpr double k1_dry = 0.776;   // K/Pa
inline constexpr double k3_wet = 3730.0;  // K^2/Pa
// Gas constant of dry air (J/(kg K)), and its ratio to that of water vapour,
// eps = 287.05 / 461.51, with 1 - eps.
inline constexpr double r_dry = 287.05;
inline constexpr double eps = 0.6219800221013629;
inline constexpr double one_minus_eps = 0.37801997789863706;
static_assert(eps == r_dry / 461.51 && one_minus_eps == 1.0 - eps);

}  // namespace tarn
