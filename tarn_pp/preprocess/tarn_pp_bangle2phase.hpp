// Bending-angle profile to excess phase along the observed orbits of both
// satellites, for an atmosphere spherically symmetric about a centre.
// Fails: never reports; what it cannot use gives pp_missing_value in the outputs concerned (see below).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tarn_utils/arrays/farray.hpp"
#include "tarn_utils/coordinates/vectors.hpp"

namespace tarn {

// time: n sample times (s), time(n) != time(1); r_leo, r_gns: n x 3 observed
// positions (m); r_coc: centre of symmetry (m); impact, bangle: nlev levels of
// impact parameter (m) and bending angle (rad), nlev = impact.size() >= 4, in
// increasing or decreasing order of impact parameter.
//
// For every level the ray time at which a ray of that impact parameter and
// bending angle joins the satellites is solved by a secant iteration on the
// polynomial-smoothed orbits (starting at the end of the observation where the
// straight line passes higher, each level from the previous one), and its
// excess-phase rate is formed from the ray Doppler. The rates of the inner
// levels (2..nlev-1) are interpolated linearly, extrapolating, onto the sample
// times and integrated by the trapezoid rule.
//
// Out: phase (n values, first n elements written): excess phase (m), 0 at its
// minimum; dphase: the rate (m/s) per sample; sample_impact: the impact
// parameter per sample (m); i1, i2 (written only when both are given): first
// and last sample (counted from 1) whose time lies within the ray times of the
// first and last inner level, each truncated toward zero to whole seconds
// (i1 = n, i2 = 1 when there is none).
//
// Where the inner ray times are not strictly monotone, samples whose time lies
// within a stretch that goes against the overall direction have no unique ray:
// their phase, rate and impact parameter are pp_missing_value and the phase of
// the other samples is integrated from valid sample to valid sample. Fewer
// than 4 levels, fewer than 2 samples or a zero time span give
// pp_missing_value in every output (i1 = n, i2 = 1); so do outputs or
// position arrays shorter than n (as far as they reach) and position arrays
// with fewer than 3 columns.
void tarn_pp_bangle2phase(std::span<const double> time, const PositionArray& r_leo, const PositionArray& r_gns,
                          const Vector3& r_coc, std::span<const double> impact, std::span<const double> bangle,
                          std::span<double> phase, std::optional<std::span<double>> dphase = std::nullopt,
                          std::optional<std::span<double>> sample_impact = std::nullopt, std::int32_t* i1 = nullptr,
                          std::int32_t* i2 = nullptr);

}  // namespace tarn
