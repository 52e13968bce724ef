// Impact parameter of the straight or bent ray between two positions.
#include "tarn_utils/coordinates/impact_parameter.hpp"

#include <cmath>

#include "tarn_utils/coordinates/wgs84.hpp"

namespace tarn {

double impact_parameter_0d(const Vector3& r1, const Vector3& r2, std::optional<double> bangle) {
  const double rr1 = norm(r1);
  const double rr2 = norm(r2);
  // Sum of the angles the ray makes with the radius at either end.
  double theta = pi - vector_angle(r1, r2);
  if (bangle) theta = theta + *bangle;
  // tan of the angle at r1, from rr1 sin(phi1) = rr2 sin(phi2).
  const double t = rr2 * std::sin(theta) / (rr2 * std::cos(theta) + rr1);
  return t * rr1 / std::sqrt(t * t + 1.0);
}

FArray<double, 1> impact_parameter_1d(const PositionArray& r_leo, const PositionArray& r_gns,
                                      std::optional<std::span<const double>> bangle) {
  const std::int64_t n = r_leo.extent(1);
  FArray<double, 1> result(Extents<1>{static_cast<std::int32_t>(n)}, 0.0);
  const std::int32_t l1 = r_leo.lbound(1), g1 = r_gns.lbound(1);
  for (std::int64_t i = 0; i < n; ++i) {
    const Vector3 a{r_leo(l1 + i, 1), r_leo(l1 + i, 2), r_leo(l1 + i, 3)};
    const Vector3 b{r_gns(g1 + i, 1), r_gns(g1 + i, 2), r_gns(g1 + i, 3)};
    std::optional<double> alpha;
    if (bangle) alpha = (*bangle)[static_cast<std::size_t>(i)];
    result(i + 1) = impact_parameter_0d(a, b, alpha);
  }
  return result;
}

}  // namespace tarn
