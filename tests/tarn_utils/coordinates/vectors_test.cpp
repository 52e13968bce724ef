/*
 * Checks the vector helpers and the impact parameter. vector_product is checked on the basis
 * vectors and one general case. vector_angle is checked with and without a signing axis, including
 * zero vectors, and must not modify the axis. rotate is checked for quarter turns, for
 * independence from the axis length and for keeping the component along the axis.
 * impact_parameter_0d is checked on straight and bent rays and for its sign, and
 * impact_parameter_1d must match it row by row.
 */
#include "tarn_utils/coordinates/vectors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "tarn_utils/coordinates/impact_parameter.hpp"

namespace tarn {
namespace {

constexpr double pi = std::numbers::pi;

// Each component is compared separately with the same absolute tolerance.
void expect_near(const Vector3& a, const Vector3& b, double tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(VectorProduct, RightHandedBasisAndGeneralCase) {
  // The products of the basis vectors must follow the right-handed cycle x, y, z exactly.
  EXPECT_EQ(vector_product({1, 0, 0}, {0, 1, 0}), (Vector3{0, 0, 1}));
  EXPECT_EQ(vector_product({0, 1, 0}, {0, 0, 1}), (Vector3{1, 0, 0}));
  EXPECT_EQ(vector_product({0, 0, 1}, {1, 0, 0}), (Vector3{0, 1, 0}));
  // (1,2,3) x (4,5,6) = (2*6-3*5, 3*4-1*6, 1*5-2*4)
  EXPECT_EQ(vector_product({1, 2, 3}, {4, 5, 6}), (Vector3{-3, 6, -3}));
}

struct AngleCase {
  Vector3 a, b;
  std::optional<Vector3> axis;
  double expected;
};

TEST(VectorAngle, TableOfCases) {
  // With an axis, the sign of the angle follows whether a x b points along the axis or against it;
  // without one, the angle is never negative and the order of a and b does not matter.
  const AngleCase cases[] = {
      {{1, 0, 0}, {0, 1, 0}, std::nullopt, pi / 2},
      {{1, 0, 0}, {0, 1, 0}, Vector3{0, 0, -1}, -pi / 2},
      {{1, 0, 0}, {0, 1, 0}, Vector3{0, 0, 1}, pi / 2},
      {{0, 1, 0}, {1, 0, 0}, std::nullopt, pi / 2},   // order does not matter without axis
      {{2, 0, 0}, {5, 0, 0}, std::nullopt, 0.0},      // parallel
      {{2, 0, 0}, {-5, 0, 0}, std::nullopt, 0.0},     // anti-parallel: 0, not pi
      {{0, 0, 0}, {1, 2, 3}, std::nullopt, 0.0},      // zero vector
      {{1, 0, 0}, {0, 1, 0}, Vector3{0, 0, 0}, 0.0},  // zero axis
      {{1, 0, 0}, {1, 1, 0}, std::nullopt, pi / 4},
      {{1, 0, 0}, {-1, 1, 0}, std::nullopt, 3 * pi / 4},
      {{1, 0, 0}, {-1, -1, 0}, Vector3{0, 0, 1}, -3 * pi / 4},
      // Components along the axis are ignored: (1,0,5) and (0,1,-7) about z.
      {{1, 0, 5}, {0, 1, -7}, Vector3{0, 0, 3}, pi / 2},
  };
  for (const auto& c : cases) {
    // The axis is passed by pointer, and the call without an axis uses the two-argument overload.
    const double got = c.axis ? vector_angle(c.a, c.b, &*c.axis) : vector_angle(c.a, c.b);
    EXPECT_NEAR(got, c.expected, 1e-15) << c.a.x << "," << c.a.y << "," << c.a.z;
  }
}

TEST(VectorAngle, AxisArgumentIsNotChanged) {
  const Vector3 axis{0, 0, 7};
  Vector3 copy = axis;
  (void)vector_angle({1, 0, 0}, {0, 1, 0}, &copy);
  EXPECT_EQ(copy, axis);
}

TEST(Rotate, QuarterTurnsAndLengthOfAxis) {
  // The axis of length 2 gives the same result as a unit axis, and a positive angle turns
  // counterclockwise about the axis.
  expect_near(rotate({1, 0, 0}, {0, 0, 2}, pi / 2), {0, 1, 0}, 1e-15);
  expect_near(rotate({1, 0, 0}, {0, 0, 2}, -pi / 2), {0, -1, 0}, 1e-15);
  // About (1,1,1) by 120 degrees the axes cycle x -> y -> z.
  expect_near(rotate({1, 0, 0}, {1, 1, 1}, 2 * pi / 3), {0, 1, 0}, 1e-15);
  expect_near(rotate({0, 0, 1}, {3, 3, 3}, 2 * pi / 3), {1, 0, 0}, 1e-15);
  // The component along the axis stays.
  expect_near(rotate({1, 0, 4}, {0, 0, 1}, pi), {-1, 0, 4}, 1e-15);
  // Rotating a about a x b by a positive angle turns it towards b.
  const Vector3 a{3, 1, 0}, b{1, 4, 2};
  const Vector3 ax = vector_product(a, b);
  const double gamma = vector_angle(a, b);
  const Vector3 r = rotate(a, ax, gamma);
  // Turning a about a x b by the angle between them must land on the direction of b and keep the
  // length of a.
  EXPECT_NEAR(vector_angle(r, b), 0.0, 1e-7);
  EXPECT_NEAR(norm(r), norm(a), 1e-14);
}

TEST(ImpactParameter, StraightLineDistanceAndBending) {
  struct Case {
    double x1, x2, d;
  };
  // Both ends share y = d and z = 0, so the straight line is y = d, exactly d from the origin.
  const Case cases[] = {{7000e3, -26000e3, 6400e3}, {6900e3, -20000e3, 6300e3}, {1.0, -2.0, 0.5}};
  for (const auto& c : cases) {
    const Vector3 r1{c.x1, c.d, 0}, r2{c.x2, c.d, 0};
    const double p = impact_parameter_0d(r1, r2);
    EXPECT_NEAR(p, c.d, 1e-9 * c.d);
    // A positive bending angle raises the impact parameter and a negative one lowers it.
    EXPECT_GT(impact_parameter_0d(r1, r2, 0.01), p);
    EXPECT_LT(impact_parameter_0d(r1, r2, -0.01), p);
  }
}

TEST(ImpactParameter, BentRaySatisfiesTheAngleRelation) {
  // The angle at the centre equals acos(p/R1) + acos(p/R2) + bending angle.
  const Vector3 r1{6900e3, 1200e3, 300e3}, r2{-20000e3, 15000e3, -2000e3};
  for (double alpha : {0.0, 0.002, 0.02, -0.001}) {
    const double p = impact_parameter_0d(r1, r2, alpha);
    const double lhs = vector_angle(r1, r2);
    // The relation is checked with zero, positive and negative bending.
    const double rhs = std::acos(p / norm(r1)) + std::acos(p / norm(r2)) + alpha;
    EXPECT_NEAR(lhs, rhs, 1e-12) << alpha;
  }
}

TEST(ImpactParameter, NegativeWhenTheGnssLiesAboveTheLeoHorizon) {
  // LEO on the x axis, GNSS beyond its horizontal plane: the line y = 1000 km
  // at distance 1000 km from the centre, with a negative sign.
  const Vector3 r1{7000e3, 0, 0}, r2{9000e3, 1000e3 * 9000.0 / 2000.0, 0};
  // Line through (7000,0) and (9000,4500) km: distance |c|/sqrt(1+s^2), s = 4500/2000.
  const double s = 4500.0 / 2000.0;
  // With s = 2.25, dist = 15750 km / sqrt(6.0625), which is about 6397 km.
  const double dist = s * 7000e3 / std::sqrt(1.0 + s * s);
  // The GNSS lies beyond the LEO's horizontal plane, so the sign is negative.
  EXPECT_NEAR(impact_parameter_0d(r1, r2), -dist, 1e-6);
}

TEST(ImpactParameter, RowByRowMatchesSingleCalls) {
  PositionArray leo(Extents<2>{3, 3}), gns(Extents<2>{4, 3});
  const double rows[3][6] = {{7000e3, 6400e3, 0, -26000e3, 6400e3, 0},
                             {7000e3, 6300e3, 100e3, -26000e3, 6350e3, 1e3},
                             {6900e3, 100e3, 6200e3, -21000e3, 200e3, 6400e3}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      leo(i + 1, k + 1) = rows[i][k];
      gns(i + 1, k + 1) = rows[i][k + 3];
    }
  const double bangle[3] = {0.0, 0.01, 0.02};
  const auto plain = impact_parameter_1d(leo, gns);
  const auto bent = impact_parameter_1d(leo, gns, std::span<const double>(bangle));
  ASSERT_EQ(plain.size(), 3);
  for (int i = 1; i <= 3; ++i) {
    // Each row is rebuilt with row_vector, and the 1-based results must equal the single calls
    // exactly.
    EXPECT_EQ(plain(i), impact_parameter_0d(row_vector(leo, i), row_vector(gns, i)));
    EXPECT_EQ(bent(i), impact_parameter_0d(row_vector(leo, i), row_vector(gns, i), bangle[i - 1]));
  }
  // The first row's line is y = 6400 km in the plane z = 0, so its impact parameter is 6400 km.
  EXPECT_NEAR(plain(1), 6400e3, 1e-3);
}

}  // namespace
}  // namespace tarn
