// The Earth model's geoid: the height above mean sea level from the EGM96
// geopotential model and its correction coefficients, and the fully
// normalised associated Legendre functions of the synthesis.
//
// The undulation is the spherical-harmonic synthesis to degree and order 360
// of the disturbing potential (the model's coefficients less the even zonal
// terms of the WGS84 normal field) turned into a height by Bruns' formula with
// Somigliana's normal gravity, plus the correction series that turns height
// anomalies into geoid heights and the zero-degree term -0.53 m (F. G. Lemoine
// et al., 1998, NASA/TP-1998-206861). Accuracy: with the EGM96 coefficient
// files the synthesis reproduces the two published EGM96 check values
// (-31.629 m at 38.6281550 N, 269.7791550 E; 17.330 m at 0.4667440 S,
// 0.0023000 E) within 0.5 mm.
// Fails: unreadable geoid files give warnings and earth_missing_value; a misfit geopot_legfn call, an error message.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "tarn_utils/coordinates/earth_datum.hpp"

namespace tarn {

// Height above mean sea level (m) of pos (lat, lon, h) given in datum name, or
// earth_missing_value. The first call of the run reads the geoid coefficient
// file and the correction file (coef_file, corr_file; else the environment
// variables GEOPOT_COEF and GEOPOT_CORR; a name that does not exist gives way
// to the first existing entry of the search list of "egm96.dat" and
// "corrcoef.dat", see data_files.hpp).
void datum_hmsl(std::string_view name, const EarthPosition& pos, double& hmsl,
                std::optional<std::string_view> coef_file = std::nullopt,
                std::optional<std::string_view> corr_file = std::nullopt);

// Fully normalised associated Legendre functions of order m at colatitude
// theta (radians): rleg[n] = P(n, m)(cos theta) for n = m..nmax (0-based
// index n); entries below m are left as they are. rleg holds at least
// max(nmax + 1, 3) values. A call with m outside 0..nmax or a shorter rleg
// computes nothing: it sets every entry of rleg to earth_missing_value and
// reports an error message. Method: the standard forward column recursion over
// the degree from the sectoral value P(m, m) (S. A. Holmes and W. E.
// Featherstone, 2002, A unified approach to the Clenshaw summation and the
// recursive computation of very high degree and order normalised associated
// Legendre functions, J. Geodesy 76, 279-299).
void geopot_legfn(std::int32_t m, double theta, std::int32_t nmax, std::span<double> rleg);

namespace earthmod {
// Forgets the loaded geoid tables and the Legendre square-root tables, so the
// next call loads again (for tests that run several "processes" in one).
void reset_for_testing();
}  // namespace earthmod

}  // namespace tarn
