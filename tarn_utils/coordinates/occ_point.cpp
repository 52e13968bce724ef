// The occultation point: tangent point nearest the ellipsoid, azimuth, curvature and undulation there.
#include "tarn_utils/coordinates/occ_point.hpp"

#include <algorithm>
#include <cmath>

#include "tarn_utils/coordinates/earth_geoid.hpp"
#include "tarn_utils/coordinates/geodesy.hpp"
#include "tarn_utils/coordinates/impact_parameter.hpp"
#include "tarn_utils/coordinates/wgs84.hpp"
#include "tarn_utils/messages/messages.hpp"

namespace tarn {

void occ_point(const PositionArray& r_leo, const PositionArray& r_gns, double& lat, double& lon, Vector3& r_coc,
               double& roc, double& azimuth, double& undulation, std::optional<std::string_view> coef_file,
               std::optional<std::string_view> corr_file) {
  const std::int64_t n = r_leo.extent(1);
  const std::int32_t l1 = r_leo.lbound(1), g1 = r_gns.lbound(1);
  const auto leo = [&](std::int64_t i) { return row_vector(r_leo, l1 + i - 1); };
  const auto gns = [&](std::int64_t i) { return row_vector(r_gns, g1 + i - 1); };

  // Straight-line tangent point of every sample: the LEO position turned
  // towards the GNSS position by the angle at the centre, shortened to the
  // impact parameter.
  const auto nn = static_cast<std::int32_t>(n);
  PositionArray tangent(Extents<2>{nn, 3}, 0.0);
  FArray<double, 1> tlat(Extents<1>{nn}, 0.0), tlon(Extents<1>{nn}, 0.0), th(Extents<1>{nn}, 0.0);
  for (std::int64_t i = 1; i <= n; ++i) {
    const Vector3 rl = leo(i);
    const Vector3 rg = gns(i);
    const double a = impact_parameter_0d(rl, rg);
    const double c = std::clamp(a / norm(rl), -1.0, 1.0);
    const double beta = std::acos(c);
    const Vector3 t = c * rotate(rl, vector_product(rl, rg), beta);
    tangent(i, 1) = t.x;
    tangent(i, 2) = t.y;
    tangent(i, 3) = t.z;
  }
  cart2geod_1d(tangent, tlat, tlon, th);

  // The tangent point nearest the ellipsoid; the first one on ties. Samples
  // without a finite height (degenerate geometry) take no part.
  std::int64_t k = 0;
  double best = 0.0;
  for (std::int64_t i = 1; i <= n; ++i) {
    const double ah = std::abs(th(i));
    if (!std::isfinite(ah)) continue;
    if (k == 0 || ah < best) {
      k = i;
      best = ah;
    }
  }
  if (k == 0) fatal("Occultation geometry has no valid sample");

  lat = tlat(k);
  lon = tlon(k);
  // Azimuth of the occultation plane: from west towards the plane's normal,
  // clockwise seen from above.
  const Vector3 p{tangent(k, 1), tangent(k, 2), tangent(k, 3)};
  const Vector3 west = vector_product(p, Vector3{0.0, 0.0, 1.0});
  const Vector3 normal = vector_product(gns(k), leo(k));
  const Vector3 down = -p;
  const double psi = vector_angle(west, normal, &down);
  azimuth = psi * rad2deg;
  if (azimuth < 0.0) azimuth = azimuth + 360.0;

  curvature(lat, lon, psi, r_coc, roc);

  double hmsl = 0.0;
  const EarthPosition pos{lat, lon, 0.0};
  if (coef_file && corr_file) {
    datum_hmsl("WGS84", pos, hmsl, coef_file, corr_file);
  } else {
    datum_hmsl("WGS84", pos, hmsl);
  }
  undulation = hmsl > -999999.0 ? -hmsl : hmsl;
}

}  // namespace tarn
