// Dry temperature and pressure from refractivity and specific humidity by
// hydrostatic integration.
//
// Temperature and pressure are fixed at a top height from the refractivity and
// its gradient there (isothermal dry atmosphere), ln p is integrated downwards
// with the classical fourth-order Runge-Kutta step (W. Kutta, 1901; see W. H.
// Press et al., Numerical Recipes, 2nd edition, 1992, section 16.1) on an
// evenly spaced grid of its own (step <= 15 m by default) through the
// hydrostatic equation d ln p / dz = -g / (R_d T_v), T_v the virtual
// temperature, with normal gravity at the geocentric latitude (Heiskanen and
// Moritz's series, see the source), and temperature and ln p are splined back
// onto the given heights. The temperature at each level is the positive root of
// the two-term refractivity equation (tarn_pp_constants.hpp) with the water
// vapour pressure of the specific humidity.
//
// A non-positive refractivity anywhere, or a top temperature that is not a
// positive finite number, gives the warning "Cannot generate Tdry from
// non-positive refractivities" and pp_missing_value in every element of temp
// and pres. Otherwise a refractivity that is NaN or infinite gives the warning
// "Cannot generate Tdry from non-finite refractivities (the first at level i
// of n)", i the first such level counted from 1, and pp_missing_value
// likewise. Fewer than two levels or a degenerate grid (no height span, zero
// step) give pp_missing_value without a message.
// Fails: unusable refractivities give a warning and pp_missing_value; too few levels or no span: pp_missing_value.
#pragma once

#include <optional>
#include <span>

namespace tarn {

// lat: geodetic latitude (deg); alt: strictly monotone heights (m); refrac:
// N-units; shum: kg/kg; temp (K) and pres (Pa): outputs of the same length.
// ztop: start height of the integration (m); scale_height: refractivity scale
// height at the top (m); step: nominal integration step (m, sign ignored).
void tarn_pp_tdry(double lat, std::span<const double> alt, std::span<const double> refrac, std::span<const double> shum,
                  std::span<double> temp, std::span<double> pres, std::optional<double> ztop = std::nullopt,
                  std::optional<double> scale_height = std::nullopt, std::optional<double> step = std::nullopt);

}  // namespace tarn
