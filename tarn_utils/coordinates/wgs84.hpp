// The WGS84 ellipsoid and the angle conversions, each the double nearest the
// decimal value shown. Every routine that works on the WGS84 ellipsoid or
// turns degrees into radians takes its constants from here; the datum table
// (earth_datum.cpp) holds the rounded parameters of every datum, WGS84 among
// them, as its own rows.
// Fails: nothing (constants only).
#pragma once

namespace tarn {

// Semi-major axis (m).
inline constexpr double wgs84_a = 6378137.0;
// First eccentricity squared, e^2 = f (2 - f) with f = 1 / 298.257223563.
inline constexpr double wgs84_e2 = 0.0066943799901413165;
// 1 - e^2, the ratio (b / a)^2 of the semi-axes.
inline constexpr double wgs84_one_minus_e2 = 0.9933056200098587;

inline constexpr double pi = 3.141592653589793;
inline constexpr double half_pi = 1.5707963267948966;
inline constexpr double two_pi = 6.283185307179586;
// Degrees to radians (pi / 180) and back (180 / pi).
inline constexpr double deg2rad = 0.017453292519943295;
inline constexpr double rad2deg = 57.29577951308232;

}  // namespace tarn
