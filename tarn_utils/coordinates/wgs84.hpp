// The WGS84 ellipsoid and the angle conversions, each the double nearest the
// decimal value shown. Every routine that works on the WGS84 ellipsoid or
// turns degrees into radians takes its constants from here; the datum table
// (earth_datum.cpp) holds the rounded parameters of every datum, WGS84 among
// them, as its own rows.
//
// Defining parameters: semi-major axis a = 6378137 m and flattening
// f = 1 / 298.257223563 (NIMA TR8350.2, Department of Defense World Geodetic
// System 1984, 3rd edition, amended 2000). The other values are derived from these two;
// the static_asserts below hold each to the double arithmetic it stands for.
// Fails: nothing (constants only).
#pragma once

#include <numbers>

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

// Flattening.
inline constexpr double wgs84_f = 1.0 / 298.257223563;
// Semi-minor axis b = a (1 - f) (m).
inline constexpr double wgs84_b = 6356752.314245179;
// a^2 and b^2 (m^2) and a b (m^2).
inline constexpr double wgs84_a2 = 40680631590769.0;
inline constexpr double wgs84_b2 = 40408299984661.445;
inline constexpr double wgs84_ab = 40544237135322.805;
// e^2 a and e^2 b (m), the terms of the closed-form geodetic latitude
// (geodesy.cpp). e^2 a is one unit in the last place below the double product
// wgs84_e2 * wgs84_a; the latitudes of the inverse are those of this value.
inline constexpr double wgs84_e2_a = 42697.67270717996;
inline constexpr double wgs84_e2_b = 42554.51549476743;
// (a / b)^2 = 1 / (1 - e^2), as the double (a / b) * (a / b).
inline constexpr double wgs84_a_over_b_squared = 1.0067394967422763;

static_assert(wgs84_e2 == wgs84_f * (2.0 - wgs84_f));
static_assert(wgs84_one_minus_e2 == 1.0 - wgs84_e2);
static_assert(wgs84_b == wgs84_a * (1.0 - wgs84_f));
static_assert(wgs84_a2 == wgs84_a * wgs84_a && wgs84_b2 == wgs84_b * wgs84_b && wgs84_ab == wgs84_a * wgs84_b);
static_assert(wgs84_e2 * wgs84_a - wgs84_e2_a == 0x1p-37);  // 2^-37: one unit in the last place at 42697
static_assert(wgs84_e2_b == wgs84_e2 * wgs84_b);
static_assert(wgs84_a_over_b_squared == (wgs84_a / wgs84_b) * (wgs84_a / wgs84_b));
static_assert(pi == std::numbers::pi && half_pi == pi / 2.0 && two_pi == 2.0 * pi);
static_assert(deg2rad == pi / 180.0 && rad2deg == 180.0 / pi);

}  // namespace tarn
