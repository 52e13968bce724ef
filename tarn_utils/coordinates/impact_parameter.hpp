// Impact parameters of straight or bent rays between two positions.
// Fails: nothing is checked or reported; array lengths are the caller's to ensure.
#pragma once

#include <optional>
#include <span>

#include "tarn_utils/arrays/farray.hpp"
#include "tarn_utils/coordinates/vectors.hpp"

namespace tarn {

// Impact parameter (m) of the ray between r1 (the LEO) and r2 (the GNSS
// satellite), bent by bangle (radians) when given; without bangle the distance
// of the straight line through both points from the origin, negative when r2
// lies above the horizontal plane of r1.
double impact_parameter_0d(const Vector3& r1, const Vector3& r2, std::optional<double> bangle = std::nullopt);

// impact_parameter_0d row by row: n = rows of r_leo; r_gns holds at least n
// rows, bangle (radians) at least n values when given. Element i from row i.
FArray<double, 1> impact_parameter_1d(const PositionArray& r_leo, const PositionArray& r_gns,
                                      std::optional<std::span<const double>> bangle = std::nullopt);

}  // namespace tarn
