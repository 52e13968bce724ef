// Norm, cross product, signed angle about an axis and rotation of 3-vectors.
#include "tarn_utils/coordinates/vectors.hpp"

#include <cmath>

namespace tarn {

double norm(const Vector3& a) { return std::sqrt(dot(a, a)); }

Vector3 vector_product(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double vector_angle(const Vector3& a, const Vector3& b, const Vector3* axis) {
  Vector3 n = axis != nullptr ? *axis : vector_product(a, b);
  const double nn = dot(n, n);
  if (nn == 0.0) return 0.0;
  n = n / std::sqrt(nn);
  // Parts of a and b perpendicular to the axis.
  const Vector3 a_p = a - n * dot(n, a);
  const Vector3 b_p = b - n * dot(n, b);
  return std::atan2(dot(vector_product(n, a), b_p), dot(a_p, b_p));
}

Vector3 rotate(const Vector3& a, const Vector3& axis, double angle) {
  const Vector3 n = axis / norm(axis);
  // Rodrigues: the component along n stays, the perpendicular one turns.
  const Vector3 along = n * dot(n, a);
  return along + vector_product(n, a) * std::sin(angle) + (a - along) * std::cos(angle);
}

}  // namespace tarn
