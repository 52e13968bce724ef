#include <cmath>

#include "tarn_utils/coordinates/geodesy.hpp"

namespace tarn {

void cart2geod_0d(const Vector3& r, double& lat, double& lon, double& h) {
  // WGS84: a, b, a^2, b^2, a*b, e^2*a, e^2*b.
  constexpr double a = 6378137.0;
  constexpr double b = 6356752.314245179;
  constexpr double a2 = 40680631590769.0;
  constexpr double b2 = 40408299984661.445;
  constexpr double ab = 40544237135322.805;
  constexpr double e2a = 42697.67270717996;
  constexpr double e2b = 42554.51549476743;
  constexpr double rad2deg = 57.29577951308232;

  const double p = std::sqrt(r.x * r.x + r.y * r.y);
  // Parametric latitude, then one closed-form step towards the geodetic one.
  const double theta = std::atan2(a * r.z, b * p);
  lon = std::atan2(r.y, r.x) * rad2deg;
  const double st = std::sin(theta);
  const double ct = std::cos(theta);
  const double phi = std::atan2(r.z + e2b * (st * st * st), p - e2a * (ct * ct * ct));
  lat = phi * rad2deg;
  // Distance along the normal direction (cos phi, sin phi) to the ellipse.
  const double s = std::sin(phi);
  const double c = std::cos(phi);
  const double l = b2 * (c * c) + a2 * (s * s);
  const double d = p * s - r.z * c;
  h = (b2 * c * p + a2 * s * r.z - ab * std::sqrt(l - d * d)) / l;
}

void cart2geod_1d(const PositionArray& r, std::span<double> lat, std::span<double> lon, std::span<double> h) {
  const std::int64_t n = r.extent(1);
  const std::int32_t r1 = r.lbound(1);
  for (std::int64_t i = 0; i < n; ++i) {
    const Vector3 v{r(r1 + i, 1), r(r1 + i, 2), r(r1 + i, 3)};
    const auto k = static_cast<std::size_t>(i);
    cart2geod_0d(v, lat[k], lon[k], h[k]);
  }
}

}  // namespace tarn
