// Smoothed orbits: each Cartesian coordinate of each satellite fitted over the
// whole occultation by a polynomial of degree 5 in normalised time
// tau = (t - time(1)) / (time(n) - time(1)), least squares with one refinement
// pass, and evaluated with its time derivative.
//
// Conventions:
// - time: n sample times (s), time[0] is time(1); time(n) != time(1).
// - Positions and velocities per sample: n x 3 FArray (PositionArray), row i =
//   sample i, columns x, y, z (column-major, so column k is contiguous).
// - Coefficient arrays: 6 x 3 FArray, element (m, k) multiplies tau^(m-1) in
//   coordinate k; the velocity is P_k'(tau) / (time(n) - time(1)).
#pragma once

#include <algorithm>
#include <span>

#include "tarn_utils/arrays/farray.hpp"
#include "tarn_utils/coordinates/vectors.hpp"

namespace tarn {

// Fits both orbits and gives the fitted positions (m) and velocities (m/s) at
// every sample time; optionally the 6 x 3 coefficient arrays. Outputs that are
// not already of the right shape (n x 3, 6 x 3, lower bounds 1) are allocated
// to it. Position arrays with fewer than n rows or 3 columns are not read: the
// outputs are then left as they are (zero when just allocated).
void tarn_pp_satellite_velocities(std::span<const double> time, const PositionArray& r_leo,
                                  const PositionArray& r_gns, FArray<double, 2>& xleo, FArray<double, 2>& vleo,
                                  FArray<double, 2>& xgns, FArray<double, 2>& vgns,
                                  FArray<double, 2>* coef_leo = nullptr, FArray<double, 2>* coef_gns = nullptr);

// Positions and velocities of both satellites at time t from the coefficients
// of tarn_pp_satellite_velocities (only time(1) and time(n) of time are used);
// optionally theta, the angle (0..pi) between xgns - r_coc and xleo - r_coc.
// Allocates nothing.
void tarn_pp_interpolate_trajectory(std::span<const double> time, const FArray<double, 2>& coef_leo,
                                    const FArray<double, 2>& coef_gns, const Vector3& r_coc, double t,
                                    Vector3& xleo, Vector3& vleo, Vector3& xgns, Vector3& vgns,
                                    double* theta = nullptr);

}  // namespace tarn
