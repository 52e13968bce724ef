// Geodetic and Cartesian coordinates on the WGS84 ellipsoid, and the radius
// and centre of curvature along an azimuth.
#include "tarn_utils/coordinates/geodesy.hpp"

#include <cmath>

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
  r.z = (n * 0.9933056200098587 + h) * s;
}

void geod2cart_1d(std::span<const double> lat, std::span<const double> lon, std::span<const double> h,
                  PositionArray& r) {
  const std::int32_t r1 = r.lbound(1);
  for (std::size_t i = 0; i < lat.size(); ++i) {
    Vector3 v;
    geod2cart_0d(lat[i], lon[i], h[i], v);
    const std::int64_t row = r1 + static_cast<std::int64_t>(i);
    r(row, 1) = v.x;
    r(row, 2) = v.y;
    r(row, 3) = v.z;
  }
}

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
