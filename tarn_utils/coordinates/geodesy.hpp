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

// Cartesian r to geodetic (lat, lon, h), closed form (no iteration). The
// latitude comes out slightly nearer the equator than the exact inverse of
// geod2cart_0d (below a thousandth of a degree).
void cart2geod_0d(const Vector3& r, double& lat, double& lon, double& h);
// Row by row: n = rows of r; lat, lon and h hold at least n values.
void cart2geod_1d(const PositionArray& r, std::span<double> lat, std::span<double> lon, std::span<double> h);

// Radius of curvature roc (m) of the ellipsoid's normal section along azimuth
// (radians, from north) at the surface point below (lat, lon), and the centre
// of that curvature r_coc.
void curvature(double lat, double lon, double azimuth, Vector3& r_coc, double& roc);

}  // namespace tarn
