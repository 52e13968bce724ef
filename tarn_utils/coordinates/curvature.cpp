#include <cmath>

#include "tarn_utils/coordinates/geodesy.hpp"

namespace tarn {

void curvature(double lat, double lon, double azimuth, Vector3& r_coc, double& roc) {
  constexpr double deg2rad = 0.017453292519943295;
  constexpr double k = 1.0067394967422763;  // (a/b)^2
  const double slat = std::sin(lat * deg2rad);
  const double clat = std::cos(lat * deg2rad);
  const double slon = std::sin(lon * deg2rad);
  const double clon = std::cos(lon * deg2rad);

  Vector3 r;
  geod2cart_0d(lat, lon, 0.0, r);
  // q = N/a from the surface point.
  const double pp = r.x * r.x + r.y * r.y;
  const double w = k * r.z;
  const double q = 1.0 / std::sqrt(w * w / (pp + w * w) / k + pp / (pp + w * w));
  // Euler: 1/roc = cos^2(az)/M + sin^2(az)/N, M = a q^3/k, N = a q.
  const double ca = std::cos(azimuth);
  const double sa = std::sin(azimuth);
  roc = 6378137.0 / ((ca * ca) * k / (q * q * q) + (sa * sa) / q);
  const Vector3 u{clat * clon, clat * slon, slat};
  r_coc = r - roc * u;
}

}  // namespace tarn
