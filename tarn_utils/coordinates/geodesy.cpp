// Geodetic and Cartesian coordinates on the WGS84 ellipsoid, and the radius
// and centre of curvature along an azimuth.
#include "tarn_utils/coordinates/geodesy.hpp"

#include <cmath>

#include "tarn_utils/coordinates/wgs84.hpp"

namespace tarn {

void geod2cart_0d(double lat, double lon, double h, Vector3& r) {
  const double phi = lat * deg2rad;
  const double lam = lon * deg2rad;
  const double s = std::sin(phi);
  // Prime-vertical radius of curvature, N = a / sqrt(1 - e^2 sin^2 phi).
  const double n = wgs84_a / std::sqrt(1.0 + (-wgs84_e2) * (s * s));
  const double c = std::cos(phi);
  r.x = std::cos(lam) * c * (h + n);
  r.y = std::sin(lam) * c * (h + n);
  r.z = (n * wgs84_one_minus_e2 + h) * s;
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
  const double p = std::sqrt(r.x * r.x + r.y * r.y);
  // Parametric latitude, then Bowring's closed-form step towards the geodetic
  // one, with e^2 b where Bowring has e'^2 b (see the header).
  const double theta = std::atan2(wgs84_a * r.z, wgs84_b * p);
  lon = std::atan2(r.y, r.x) * rad2deg;
  const double st = std::sin(theta);
  const double ct = std::cos(theta);
  const double phi = std::atan2(r.z + wgs84_e2_b * (st * st * st), p - wgs84_e2_a * (ct * ct * ct));
  lat = phi * rad2deg;
  // Distance along the normal direction (cos phi, sin phi) to the ellipse
  // (p/a)^2 + (z/b)^2 = 1: the smaller root of the quadratic in the distance.
  const double s = std::sin(phi);
  const double c = std::cos(phi);
  const double l = wgs84_b2 * (c * c) + wgs84_a2 * (s * s);
  const double d = p * s - r.z * c;
  h = (wgs84_b2 * c * p + wgs84_a2 * s * r.z - wgs84_ab * std::sqrt(l - d * d)) / l;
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
  constexpr double k = wgs84_a_over_b_squared;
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
  roc = wgs84_a / ((ca * ca) * k / (q * q * q) + (sa * sa) / q);
  const Vector3 u{clat * clon, clat * slon, slat};
  r_coc = r - roc * u;
}

}  // namespace tarn
