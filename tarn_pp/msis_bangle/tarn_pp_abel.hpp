// Abel transforms: bending angle of rays of given impact parameter from a
// refractivity profile given on levels of impact parameter,
//   alpha(a) = -2a * integral_a^inf (d ln n/dx) / sqrt(x^2 - a^2) dx,
// layer by layer in closed form, n = 1 + 1e-6 N the refractive index.
//
// Units: impact parameters x (levels) and a (rays) in m; refractivity N in
// N-units; the gradient d ln n/dx in 1/m; scale height in m; bending angles in
// rad. Input values <= -9999 count as missing; undefined outputs are
// pp_missing_value. Only the top run of strictly increasing levels is used.
//
// Accuracy: the linear form's layer integrals are exact for a gradient linear
// in each layer. The exponential form (with d ln n/dx taken as 1e-6 dN/dx)
// and the exponential tail of the linear form hold x + a in the integrand at
// 2a (the tail at x + a of the top valid level), and take the error function
// from a rational approximation with an absolute error below 2.5e-5 (M.
// Abramowitz and I. A. Stegun, 1964, Handbook of Mathematical Functions,
// formula 7.1.25).
// Fails: never reports; rays it cannot compute (missing or too few levels, out of range) get pp_missing_value.
#pragma once

#include <optional>
#include <span>

namespace tarn {

// Gradient d ln n/dx linear within each layer; the gradient is grad when
// given (refrac then only marks valid levels), else formed from refrac by
// differences. With scale_height, an exponentially decaying gradient is added
// above the top valid level. Rays with x(bottom) <= a <= x(n) are computed.
// Fewer than two levels, or no valid level: every ray is pp_missing_value.
void tarn_pp_abel_lin(std::span<const double> x, std::span<const double> refrac, std::span<const double> a,
                      std::span<double> bangle, std::optional<std::span<const double>> grad = std::nullopt,
                      std::optional<double> scale_height = std::nullopt);

// Refractivity exponential within each layer; the top layer is continued
// 100 km beyond the top level. Rays with x(bottom) <= a < x(n) are computed.
void tarn_pp_abel_exp(std::span<const double> x, std::span<const double> refrac, std::span<const double> a,
                      std::span<double> bangle);

}  // namespace tarn
