// Ray of given impact parameter between two satellites: Doppler shift and
// geometric bending angle.
#include "tarn_pp/preprocess/tarn_pp_ray_doppler.hpp"

#include <cmath>

#include "tarn_pp/common/tarn_pp_constants.hpp"

namespace tarn {

void tarn_pp_impact2doppler(const Vector3& xleo, const Vector3& vleo, const Vector3& xgns, const Vector3& vgns,
                            double impact, double& doppler, double& bangle) {
  // Departing direction at the GNSS satellite: the direction to the centre
  // turned toward the LEO by the ray's angle from the local vertical.
  const double alpha_g = std::asin(impact / norm(xgns));
  Vector3 e_g = rotate(-xgns, vector_product(xleo, xgns), alpha_g);
  e_g = e_g / norm(e_g);

  // Arriving direction at the LEO: the direction to the centre turned toward
  // the GNSS satellite, reversed so that it points along the propagation.
  const double alpha_l = std::asin(impact / norm(xleo));
  Vector3 e_l = rotate(-xleo, vector_product(xgns, xleo), alpha_l);
  e_l = -(e_l / norm(e_l));

  const double vg = dot(vgns, e_g);
  const double vl = dot(vleo, e_l);
  doppler = (vg - vl) / (c_light - vg);

  const Vector3 axis = vector_product(xgns, xleo);
  bangle = vector_angle(e_g, e_l, &axis);
}

}  // namespace tarn
