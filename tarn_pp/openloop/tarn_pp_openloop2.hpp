// Open-loop phase correction of the L1 and L2 carrier phases of one
// occultation against a model excess phase, and the navigation-bit estimation
// it falls back on.
// Fails: samples without a valid model phase get pp_missing_value and one warning; array sizes are not checked.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_utils/arrays/farray.hpp"
#include "tarn_utils/coordinates/vectors.hpp"

namespace tarn {

// Bit numbers of the per-sample flag word `lcf`. A bit is tested as
// (word >> bit) & 1 (see lcf_test); its value in the word is 1 << bit.
inline constexpr int lcf_openloop = 0;          // value 1: open-loop sample (clear: closed loop)
inline constexpr int lcf_navbit = 1;            // value 2: navigation bit supplied with the data
inline constexpr int lcf_navbit_valid = 2;      // value 4: supplied bit valid
inline constexpr int lcf_navbit_est = 7;        // value 128: navigation bit estimated by the correction
inline constexpr int lcf_navbit_est_valid = 8;  // value 256: estimated bit valid

// 0 or 1: bit number `bit` of the flag word.
inline constexpr std::int32_t lcf_test(std::int32_t word, int bit) { return (word >> bit) & 1; }
inline constexpr std::int32_t lcf_value(int bit) { return std::int32_t{1} << bit; }

// Corrects phase_l1 and phase_l2 (m) in place against the model phase
// phase_lm (m): navigation bits found at the best lag of the supplied bits or
// estimated, removed from L1, half- and full-cycle unwrapping, and the offset
// that joins the open-loop area to the adjacent closed-loop sample. The flag
// words are moved by the found lag and get the estimated bits where bits are
// estimated. time: sample times (s); r_leo, r_gns: satellite positions (m);
// f_l1, f_l2: carrier frequencies (Hz). Every span and position array has n
// elements (rows); time, phase_lm and the positions are not changed. The
// correction works in the geometric time of the samples (geometric_time
// below). ol_dir is -1 (open-loop area after the closed-loop data, window
// and join at its start) or 1 (before them, window and join at its end).
// Samples whose model phase is pp_missing_value or not finite take no part;
// their corrected phases come back as pp_missing_value and one warning gives
// their number. Two messages at level msg_diag report the correlation window
// and the best lag.
void tarn_pp_openloop2(std::span<const double> time, std::span<double> phase_l1, std::span<double> phase_l2,
                       std::span<const double> phase_lm, const PositionArray& r_leo, const PositionArray& r_gns,
                       std::int32_t ol_dir, std::span<std::int32_t> lcf, double f_l1, double f_l2);

// Navigation-bit estimation from the L1 excess phase (rad) of the open-loop
// samples: the bit starts at 0 and flips where a bit-period boundary lies
// between two samples and the phase steps by about half a cycle there. Sets
// lcf_navbit_est (where the bit is 1) and lcf_navbit_est_valid in every word;
// clears nothing. geometric_time (s), excess_l1 and lcf have the same number
// of elements. Internal to the correction; declared here for testing.
void tarn_pp_internal_navbit(std::span<const double> geometric_time, std::span<const double> excess_l1,
                             std::span<std::int32_t> lcf, double f_l1);

// Geometric time (s) of a sample taken at time t (s) with the satellites at
// r_leo and r_gns (m): t - |r_gns - r_leo| / c_light, the time less the light
// time along the straight line between them. The correction's time axis (its
// correlation window and bit periods).
inline double geometric_time(double t, const Vector3& r_leo, const Vector3& r_gns) {
  const Vector3 line_of_sight = r_gns - r_leo;
  return t - std::sqrt(dot(line_of_sight, line_of_sight)) / c_light;
}

namespace navbit {
// Navigation-bit period (s) kept for the run: starts at float 0.02 and becomes
// float 0.01 for good once a call sees an L1 frequency above 1575420000 Hz.
inline constexpr double gpsfl_start = static_cast<double>(0.02f);
inline constexpr double gpsfl_short = static_cast<double>(0.01f);
inline double gpsfl = gpsfl_start;
}  // namespace navbit

}  // namespace tarn
