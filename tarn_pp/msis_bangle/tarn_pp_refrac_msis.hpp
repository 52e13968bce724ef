// Refractivity climatology: refractivity (and optionally its vertical
// gradient) at one point for one month, at any list of heights.
//
// The four profile parameters (K Chebyshev coefficients of a scale-height
// profile, and a, b, d) are spherical-harmonic series of orders 0 and 1 up to
// degree L in the colatitude and longitude; the height model gives
//   N(h) = 1e6 d exp(-z / H),  z = h / 1000 km,
//   H = exp(-(u/100)^2) S(x) + (u a + b),  u = z/100 (tanh(z)/100 below 0),
//   x = 1 - 2 exp(-u), S the Chebyshev sum.
//
// The coefficients are read once per process, on the first call, from the
// file named by `file` or else from the first existing entry of the search
// list of "MSIS_coeff.nc" (find_data_file: "data/MSIS_coeff.nc",
// "../data/MSIS_coeff.nc", ...; then `file` is overwritten with that entry,
// blank-padded or cut to its length); later calls neither read nor change
// `file` and ignore `month`.
// Fails: a missing or unreadable coefficient file is fatal (status 3); short outputs get pp_missing_value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tarn_pp/msis_bangle/tarn_pp_msis_types.hpp"
#include "tarn_utils/common/fixed_text.hpp"

namespace tarn {

namespace refrac_msis {
// The coefficient set of the run: empty until the first call, then kept.
inline MsisRefCoeffs coeff;

// First-use load (no-op once msis_read is true). Returns the search-list entry
// that replaces the caller's file name, if one was used.
std::optional<std::string> load(std::string_view file, std::int32_t month);

// Evaluation with the loaded coefficients. refrac (and grad when given) have
// alt.size() elements; shorter ones receive pp_missing_value as far as they
// reach, and so do all outputs when the loaded set breaks the file layout.
void evaluate(double lat, double lon, std::span<const double> alt, std::span<double> refrac,
              std::optional<std::span<double>> grad);
}  // namespace refrac_msis

// file: the coefficient file name of the caller's fixed length (in and out).
// alt: heights (m), any order and sign; refrac: N-units at each height;
// grad (optional): dN/dh (N-units per metre) by differences over +-10 m.
template <std::size_t Len>
void tarn_pp_refrac_msis(FixedText<Len>& file, std::int32_t month, double lat, double lon, std::span<const double> alt,
                         std::span<double> refrac, std::optional<std::span<double>> grad = std::nullopt) {
  if (const auto used = refrac_msis::load(file.view(), month)) file = *used;
  refrac_msis::evaluate(lat, lon, alt, refrac, grad);
}

}  // namespace tarn
