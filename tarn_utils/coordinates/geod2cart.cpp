/*
 * Converts WGS84 geodetic latitude, longitude (deg) and height (m) to Earth-centred Cartesian
 * positions, one point or element by element into rows of a position array.
 */
#include <cmath>

#include "tarn_utils/coordinates/geodesy.hpp"

namespace tarn {

void geod2cart_0d(double lat, double lon, double h, Vector3& r) {
  const double phi = lat * 0.017453292519943295;
  const double lam = lon * 0.017453292519943295;
  const double s = std::sin(phi);
  // Prime-vertical radius of curvature (WGS84, e^2 stored negated).
  const double n = 6378137.0 / std::sqrt(1.0 + (-0.0066943799901413165) * (s * s));
  const double c = std::cos(phi);
  r.x = std::cos(lam) * c * (h + n);
  r.y = std::sin(lam) * c * (h + n);
  // 0.9933056200098587 is 1 - e^2, so z = (N (1 - e^2) + h) sin phi.
  r.z = (n * 0.9933056200098587 + h) * s;
}

void geod2cart_1d(std::span<const double> lat, std::span<const double> lon, std::span<const double> h,
                  PositionArray& r) {
  const std::int32_t r1 = r.lbound(1);
  for (std::size_t i = 0; i < lat.size(); ++i) {
    Vector3 v;
    geod2cart_0d(lat[i], lon[i], h[i], v);
    // Element i goes to row lbound + i; r needs lat.size() rows.
    const std::int64_t row = r1 + static_cast<std::int64_t>(i);
    r(row, 1) = v.x;
    r(row, 2) = v.y;
    r(row, 3) = v.z;
  }
}

}  // namespace tarn
