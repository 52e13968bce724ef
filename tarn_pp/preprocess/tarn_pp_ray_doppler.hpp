// Relative Doppler shift and geometric bending angle of a ray of given impact
// parameter between two satellites, in an atmosphere spherically symmetric
// about the origin of the position vectors.
// Fails: nothing is checked; an impact parameter above |xleo| or |xgns| gives NaN.
#pragma once

#include <algorithm>

#include "tarn_utils/coordinates/vectors.hpp"

namespace tarn {

// xleo, xgns: positions relative to the centre of symmetry (m); vleo, vgns:
// velocities (m/s); impact: impact parameter p (m), below |xleo| and |xgns|.
// doppler: received over transmitted frequency minus 1 (no relativistic terms);
// bangle: the signed bending (rad) a ray of impact parameter p needs to join
// the satellites, theta = acos(p/|xleo|) + acos(p/|xgns|) + bangle; zero for
// the straight line, positive above it.
void tarn_pp_impact2doppler(const Vector3& xleo, const Vector3& vleo, const Vector3& xgns, const Vector3& vgns,
                            double impact, double& doppler, double& bangle);

}  // namespace tarn
