// The Earth model's geoid: the height above mean sea level from the EGM96
// geopotential model and its correction coefficients, and the fully
// normalised associated Legendre functions of the synthesis.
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
// variables GEOPOT_COEF and GEOPOT_CORR; else the search lists).
void datum_hmsl(std::string_view name, const EarthPosition& pos, double& hmsl,
                std::optional<std::string_view> coef_file = std::nullopt,
                std::optional<std::string_view> corr_file = std::nullopt);

// Fully normalised associated Legendre functions of order m at colatitude
// theta (radians): rleg[n] = P(n, m)(cos theta) for n = m..nmax (0-based
// index n); entries below m are left as they are. rleg holds at least
// max(nmax + 1, 3) values. A call with m outside 0..nmax or a shorter rleg
// computes nothing: it sets every entry of rleg to earth_missing_value and
// reports an error message.
void geopot_legfn(std::int32_t m, double theta, std::int32_t nmax, std::span<double> rleg);

namespace earthmod {
// Forgets the loaded geoid tables and the Legendre square-root tables, so the
// next call loads again (for tests that run several "processes" in one).
void reset_for_testing();
}  // namespace earthmod

}  // namespace tarn
