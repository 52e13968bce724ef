// Geodetic coordinates on the WGS84 ellipsoid and Earth-centred Earth-fixed
// Cartesian positions; radius and centre of curvature along an azimuth.
// Latitudes and longitudes in degrees, heights and positions in metres.
// Fails: nothing is checked or reported; array lengths are the caller's to ensure.
#pragma once

#include <span>

#include "tarn_utils/arrays/farray.hpp"
#include "tarn_utils/coordinates/vectors.hpp"

namespace tarn {

// Geodetic (lat, lon, h) to Cartesian r.
void geod2cart_0d(double lat, double lon, double h, Vector3& r);
// Element by element: n = lat.size(); lon and h hold at least n values, r at
// least n rows; row i of r from element i.
void geod2cart_1d(std::span<const double> lat, std::span<const double> lon, std::span<const double> h,
                  PositionArray& r);

// Cartesian r to geodetic (lat, lon, h), closed form (no iteration): the
// parametric latitude u from tan u = a z / (b p), p = sqrt(x^2 + y^2), then one
// step of Bowring's formula tan phi = (z + e^2 b sin^3 u) / (p - e^2 a cos^3 u)
// (B. R. Bowring, 1976, Transformation from spatial to geographical
// coordinates, Survey Review 23, 323-327), whose numerator has e^2 b where
// Bowring has e'^2 b = e^2 a^2 / b. The height is the exact distance from r
// along the normal of latitude phi to the ellipsoid. Accuracy: the latitude
// comes out slightly nearer the equator than the exact inverse of
// geod2cart_0d (below a thousandth of a degree, most near 60 degrees), the
// height within a millimetre up to the heights of the GNSS orbits, the
// longitude exactly.
void cart2geod_0d(const Vector3& r, double& lat, double& lon, double& h);
// Row by row: n = rows of r; lat, lon and h hold at least n values.
void cart2geod_1d(const PositionArray& r, std::span<double> lat, std::span<double> lon, std::span<double> h);

// Radius of curvature roc (m) of the ellipsoid's normal section along azimuth
// (radians, from north) at the surface point below (lat, lon), and the centre
// of that curvature r_coc, by Euler's formula 1/roc = cos^2(az)/M + sin^2(az)/N
// with the meridional and prime-vertical radii M and N.
void curvature(double lat, double lon, double azimuth, Vector3& r_coc, double& roc);

}  // namespace tarn
