// The Earth model's datums: a table of geodetic datums, datum look-up, radii of
// curvature, Cartesian/geodetic conversion on a datum's ellipsoid and datum
// transformation; local Earth radius and surface gravity. The geoid is in
// earth_geoid.hpp.
// Fails: never reports; an unknown datum name gives earth_missing_value, nothing else is checked.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tarn {

// Value of the Earth model where a value cannot be computed.
inline constexpr double earth_missing_value = -9999999.0;

// Latitude (deg), longitude (deg), height (m) -- or x, y, z (m) for "ECF".
using EarthPosition = std::array<double, 3>;

// Shift (m), semi-major axis ae (m) and flattening f of a datum; all
// earth_missing_value for an unknown name. Only the first six characters of
// name count; a blank name is "WGS84".
void datum_param(std::string_view name, EarthPosition& shift, double& ae, double& f);

// Meridional (rm), prime-vertical (rn) radii of curvature and radius of the
// meridian ellipse (rc) at latitude lat (deg), m.
void datum_erad(std::string_view name, double lat, double& rm, double& rn, double& rc);

// dir >= 1: Cartesian ecf to geo (lat, lon, h) on the datum's ellipsoid;
// dir <= 0: geo to ecf. The source array is only read.
// lat is not the geodetic latitude phi but this module's mapped latitude L,
// tan(phi) = (b/a)^2 tan(L), kept so on purpose (lon and h are geodetic): the
// surface point of geodetic latitude 45 deg gives L = 45.1924 deg, 21.4 km
// along the meridian from it. Plain geodetic coordinates: cart2geod_0d
// (geodesy.hpp).
void ecftogeo(EarthPosition& ecf, std::string_view name, EarthPosition& geo, std::int32_t dir);

// Position pos_in in datum name_in expressed in datum name_out. To or from
// "ECF" it goes through ecftogeo, so its latitude is the mapped one there.
void datum_trans(std::string_view name_in, const EarthPosition& pos_in, std::string_view name_out,
                 EarthPosition& pos_out);

// Local Earth radius (km) at latitude lat (deg).
float eradl(float lat);
// Surface gravity (m/s^2) at latitude lat (deg) and height h (km).
float egravity(float lat, float h);

}  // namespace tarn
