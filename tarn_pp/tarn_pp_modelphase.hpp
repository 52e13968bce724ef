// Model excess phase of one occultation from the refractivity climatology and
// the observed orbits of both satellites.
// Fails: unusable input gives pp_missing_value and one warning; no readable coefficient file is fatal (status 3).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tarn_pp/common/processing_config.hpp"
#include "tarn_utils/arrays/farray.hpp"
#include "tarn_utils/coordinates/vectors.hpp"

namespace tarn {

// month: calendar month of the climatology; lat, lon: occultation point
// (degrees); time: n sample times (s); r_leo, r_gns: n x 3 positions (m);
// r_coc, roc: centre (m) and radius (m) of curvature at the occultation point.
//
// Builds the climatological refractivity on 1201 heights above the sphere of
// radius roc, adds moisture below 15 km (a vapour pressure of about 90 % of
// saturation over water at the climatology's dry temperature), turns the
// moist profile into bending angles by the Abel transform that
// config.abelmethod selects ("EXP" at its start: exponential, else linear
// gradient), extends the profile downward below the deepest ray and converts
// it into an excess-phase rate per sample (tarn_pp_bangle2phase), integrated
// over time.
//
// Out: phase_lm (at least n elements, all written): model excess phase (m),
// 0 at its minimum within the computed range of samples and pp_missing_value
// outside it; impact_lm (n values, when given): impact parameter of the ray
// per sample (m). config.msisfile names the coefficient file and may be
// replaced by the path under which the climatology found it.
//
// Every sample is pp_missing_value (phase_lm and impact_lm) when there are
// fewer than 2 samples or no time span, position arrays with fewer than n
// rows or 3 columns, when the climatology gives no dry
// temperature and pressure, when the lowest bending angle is not a finite
// positive number, or when no ray deep enough is found within 100 m below
// the deepest straight line.
//
// Whenever fewer than two samples get a model phase, one warning (msg_warn)
// "Model phase not computed: <step>" says so and names the step that failed
// (for instance "no ray deep enough within 100 m below the deepest straight
// line"); once the orbits play a part it adds the offending sample where
// there is one: "; the LEO position of sample i is not finite" for the first
// sample with a position that is not finite, else "; the GNSS position of
// sample i lies d m from the fitted orbit" for the observed position farthest
// from the orbit fit when it lies more than 1 km from it. When there is no
// dry temperature and pressure, tarn_pp_tdry's own warning gives the cause
// and there is no second one.
void tarn_pp_modelphase2(std::int32_t month, double lat, double lon, std::span<const double> time,
                         const PositionArray& r_leo, const PositionArray& r_gns, const Vector3& r_coc, double roc,
                         std::span<double> phase_lm, std::optional<std::span<double>> impact_lm,
                         ProcessingConfig& config);

// The last step of tarn_pp_modelphase2, on its own for testing: phase_lm
// (every element) becomes pp_missing_value, then over samples i1..i2 (counted
// from 1) the excess-phase rate (m/s) is integrated by the trapezoid rule from
// each sample with a rate to the next (samples whose rate is pp_missing_value
// are left out and stay missing) and shifted so that the minimum is 0. With
// i1 > i2 only sample i1 gets 0 (when it has a rate).
void integrate_model_rate(std::span<const double> time, std::span<const double> rate, std::int32_t i1, std::int32_t i2,
                          std::span<double> phase_lm);

}  // namespace tarn
