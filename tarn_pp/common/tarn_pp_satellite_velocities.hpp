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
// Fails: never reports; position or coefficient arrays of the wrong shape give NaN, nothing else is checked.
#pragma once

#include <algorithm>
#include <span>
#include <vector>

#include "tarn_pp/common/tarn_pp_utils.hpp"
#include "tarn_utils/arrays/farray.hpp"
#include "tarn_utils/coordinates/vectors.hpp"

namespace tarn {

// The least-squares fit of the orbits over the sample times `time`: the
// normalised times, the power basis of degree 5 and its pseudo-inverse are
// made once, at construction, and serve every coordinate of both satellites;
// the fits allocate nothing more.
class OrbitFit {
 public:
  explicit OrbitFit(std::span<const double> time);
  // The 6 x 3 coefficients (coef is allocated to that shape) of the positions
  // r: per coordinate one regression and one refinement pass, unweighted.
  // Positions with fewer rows than samples or fewer than 3 columns are not
  // read: every coefficient is NaN and the result is false.
  bool fit(const PositionArray& r, FArray<double, 2>& coef);
  // tau of every sample, and time(n) - time(1) (s).
  std::span<const double> t_norm() const { return t_norm_; }
  double span() const { return span_; }

 private:
  double span_;
  std::vector<double> t_norm_;
  RepeatedRegression regression_;
};

// Fits both orbits and gives the fitted positions (m) and velocities (m/s) at
// every sample time; optionally the 6 x 3 coefficient arrays. Outputs that are
// not already of the right shape (n x 3, 6 x 3, lower bounds 1) are allocated
// to it. A position array with fewer than n rows or 3 columns is not read:
// that satellite's positions, velocities and coefficients are NaN, the other
// satellite's are computed as usual.
void tarn_pp_satellite_velocities(std::span<const double> time, const PositionArray& r_leo, const PositionArray& r_gns,
                                  FArray<double, 2>& xleo, FArray<double, 2>& vleo, FArray<double, 2>& xgns,
                                  FArray<double, 2>& vgns, FArray<double, 2>* coef_leo = nullptr,
                                  FArray<double, 2>* coef_gns = nullptr);

// Positions and velocities of both satellites at time t from the coefficients
// of tarn_pp_satellite_velocities (only time(1) and time(n) of time are used);
// optionally theta, the angle (0..pi) between xgns - r_coc and xleo - r_coc.
// A coefficient array with fewer than 6 rows or 3 columns gives NaN for that
// satellite's position and velocity (and theta). Allocates nothing.
void tarn_pp_interpolate_trajectory(std::span<const double> time, const FArray<double, 2>& coef_leo,
                                    const FArray<double, 2>& coef_gns, const Vector3& r_coc, double t, Vector3& xleo,
                                    Vector3& vleo, Vector3& xgns, Vector3& vgns, double* theta = nullptr);

}  // namespace tarn
