// The Earth model: a table of geodetic datums, datum look-up, radii of
// curvature, Cartesian/geodetic conversion on a datum's ellipsoid, datum
// transformation, and the height above mean sea level from the EGM96 geoid.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "tarn_utils/coordinates/occ_point.hpp"  // earth_missing_value

namespace tarn {

// Latitude (deg), longitude (deg), height (m) -- or x, y, z (m) for "ECF".
using EarthPosition = std::array<double, 3>;

// Shift (m), semi-major axis ae (m) and flattening f of a datum; all
// earth_missing_value for an unknown name. Only the first six characters of
// name count; a blank name is "WGS84".
void datum_param(std::string_view name, EarthPosition& shift, double& ae, double& f);

// Meridional (rm), prime-vertical (rn) radii of curvature and radius of the
// meridian ellipse (rc) at latitude lat (deg), m.
void datum_erad(std::string_view name, double lat, double& rm, double& rn, double& rc);

// dir >= 1: Cartesian ecf to geodetic geo on the datum's ellipsoid;
// dir <= 0: geo to ecf. The source array is only read.
void ecftogeo(EarthPosition& ecf, std::string_view name, EarthPosition& geo, std::int32_t dir);

// Position pos_in in datum name_in expressed in datum name_out.
void datum_trans(std::string_view name_in, const EarthPosition& pos_in, std::string_view name_out,
                 EarthPosition& pos_out);

// Local Earth radius (km) at latitude lat (deg).
float eradl(float lat);
// Surface gravity (m/s^2) at latitude lat (deg) and height h (km).
float egravity(float lat, float h);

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
