// Operations on 3-vectors: cross product, signed angle about an axis and
// rotation about an axis (right-handed, radians).
// Fails: nothing is checked or reported; a zero axis gives 0 or non-finite values (see each routine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tarn_utils/arrays/farray.hpp"

namespace tarn {

// A position (Earth-centred Earth-fixed metres, or relative to a chosen
// centre), a velocity or an axis.
struct Vector3 {
  double x = 0.0, y = 0.0, z = 0.0;

  // Element i = 0, 1, 2 (x, y, z).
  double& operator[](std::size_t i) { return i == 0 ? x : (i == 1 ? y : z); }
  double operator[](std::size_t i) const { return i == 0 ? x : (i == 1 ? y : z); }

  friend Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vector3 operator-(const Vector3& a) { return {-a.x, -a.y, -a.z}; }
  friend Vector3 operator*(double s, const Vector3& a) { return {s * a.x, s * a.y, s * a.z}; }
  friend Vector3 operator*(const Vector3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
  friend Vector3 operator/(const Vector3& a, double s) { return {a.x / s, a.y / s, a.z / s}; }
  friend bool operator==(const Vector3&, const Vector3&) = default;
};

// a.b summed x, y, z in that order.
inline double dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Euclidean length, sqrt(a.a).
double norm(const Vector3& a);

// Row i (1-based) of an n x 3 position array.
inline Vector3 row_vector(const PositionArray& r, std::int64_t i) { return {r(i, 1), r(i, 2), r(i, 3)}; }

// Right-handed cross product a x b.
Vector3 vector_product(const Vector3& a, const Vector3& b);

// Angle (radians) that turns the part of a perpendicular to the axis onto the
// part of b perpendicular to it, right-handed about the axis, -pi..pi. Without
// an axis the axis is a x b, so the result is the plain angle 0..pi (0 for
// parallel and anti-parallel vectors). A zero axis gives 0.
double vector_angle(const Vector3& a, const Vector3& b, const Vector3* axis = nullptr);

// a turned right-handedly about axis by angle (radians), by Rodrigues'
// rotation formula (O. Rodrigues, 1840, J. Math. Pures Appl. 5, 380-440):
// with n = axis / |axis|, n (n.a) + (n x a) sin(angle) + (a - n (n.a)) cos(angle).
// The axis length does not matter; a zero axis gives non-finite values.
Vector3 rotate(const Vector3& a, const Vector3& axis, double angle);

}  // namespace tarn
