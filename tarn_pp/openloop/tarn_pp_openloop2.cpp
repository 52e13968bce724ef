// Open-loop phase correction and navigation-bit estimation.
#include "tarn_pp/openloop/tarn_pp_openloop2.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_utils/common/fixed_text.hpp"
#include "tarn_utils/common/text_io.hpp"
#include "tarn_utils/coordinates/wgs84.hpp"
#include "tarn_utils/messages/messages.hpp"

namespace tarn {

namespace {

constexpr double window_seconds = 4.0;
constexpr int max_lag = 10;
// The correlation threshold is a single-precision 0.6, compared in double.
constexpr double correlation_threshold = static_cast<double>(0.6f);
constexpr double short_period_frequency = 1575420000.0;

// While set, closed-loop L1 samples are unwrapped by half cycles (else by whole cycles).
constexpr bool restore_pll = true;

// Remainder of x by p (p > 0) with the quotient truncated toward zero, moved
// into [0, p) for negative x.
inline double posmod(double x, double p) {
  double r = std::fmod(x, p);
  if (r != 0.0 && x < 0.0) r = r + p;
  return r;
}

// Step from the corrected value a to b brought into [-pi, pi) (whole cycles).
inline double full_cycle(double a, double b) { return ((posmod((b - a) + pi, two_pi) + a) - pi); }
// Step from a to b brought into [-pi/2, pi/2) (half cycles).
inline double half_cycle(double a, double b) { return ((posmod((b - a) + half_pi, pi) + a) - half_pi); }

inline bool model_phase_valid(double v) { return std::isfinite(v) && v != pp_missing_value; }

// Text of the fixed-point field, or asterisks when it does not fit.
std::string fixed(double v, int w, int d) {
  std::string s(static_cast<std::size_t>(w), ' ');
  format_fixed(v, w, d, s.data());
  return s;
}

// Every index below counts samples from 0, in the arrays of the samples that
// take part in the correction.

// The open-loop samples first..last, one contiguous area. Without any, first
// is the last sample and last the first one, so that (with at least two
// samples) every loop over the area is empty.
struct OpenLoopArea {
  std::int64_t first = 0;
  std::int64_t last = 0;
  bool present = false;

  // The unwrapping chain breaks at both ends of the area: the open-loop
  // phases carry an unknown offset against the closed-loop ones, which the
  // join removes. Sample i (i >= 1) is not unwrapped against sample i - 1
  // when it is the first sample of the area or the one after its last.
  bool breaks_chain(std::int64_t i) const { return present && (i == first || i == last + 1); }
};

OpenLoopArea find_open_loop_area(std::span<const std::int32_t> flags) {
  const auto n = static_cast<std::int64_t>(flags.size());
  OpenLoopArea area{n - 1, 0, false};
  for (std::int64_t i = 0; i < n; ++i) {
    if (lcf_test(flags[i], lcf_openloop)) {
      if (!area.present) area.first = i;
      area.last = i;
      area.present = true;
    }
  }
  return area;
}

// Samples first..last over which the navigation-bit changes are correlated
// with the L1 half-cycle steps; empty when last < first.
struct Window {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// The samples of window_seconds of geometric time, counted by the spacing of
// the first two samples, at the start (ol_dir -1) or the end (1) of the
// open-loop area, and never more than the area.
Window correlation_window(std::span<const double> geometric_time, const OpenLoopArea& area, std::int32_t ol_dir) {
  const auto n = static_cast<std::int64_t>(geometric_time.size());
  const double spacing = std::fabs(geometric_time[1] - geometric_time[0]);
  const double samples = window_seconds / spacing;
  std::int64_t length;
  if (std::isnan(samples)) {
    length = 0;
  } else if (samples >= static_cast<double>(n)) {
    length = n;
  } else {
    length = std::llround(samples);
  }
  length = std::clamp<std::int64_t>(length, 0, n);
  if (ol_dir == -1) return {area.first, std::min(area.first + length - 1, area.last)};
  return {std::max(area.first, area.last - length + 1), area.last};
}

// Radians per metre of a carrier of frequency f (Hz).
double wavenumber(double f) { return (f * two_pi) / c_light; }

// Excess phase (rad) of each sample: carrier phase minus model phase (m) times the wavenumber.
std::vector<double> excess_phase(std::span<const double> phase, std::span<const double> model_phase, double k) {
  std::vector<double> excess(phase.size());
  for (std::size_t i = 0; i < phase.size(); ++i) excess[i] = (phase[i] - model_phase[i]) * k;
  return excess;
}

// Half-cycle measure of each L1 step from the sample before: 0 for a whole
// number of cycles, 1 for an odd number of half cycles; 0 at the first sample.
std::vector<double> half_cycle_measure(const std::vector<double>& excess_l1) {
  std::vector<double> measure(excess_l1.size(), 0.0);
  for (std::size_t i = 1; i < excess_l1.size(); ++i) {
    measure[i] = std::fabs(posmod((excess_l1[i] + pi) - excess_l1[i - 1], two_pi) - pi) / pi;
  }
  return measure;
}

// 1 where the supplied navigation bit changes from the sample before, else 0.
std::vector<std::int32_t> navbit_changes(std::span<const std::int32_t> flags) {
  std::vector<std::int32_t> changes(flags.size(), 0);
  for (std::size_t i = 1; i < flags.size(); ++i) {
    changes[i] = std::abs(lcf_test(flags[i], lcf_navbit) - lcf_test(flags[i - 1], lcf_navbit));
  }
  return changes;
}

// Correlation in [0, 1] of the bit changes, moved by lag samples, with the
// half-cycle measures, over the samples i of the window whose i + lag also
// lies in it; 0 without a bit change or without a half-cycle step there.
double lag_correlation(const std::vector<double>& measure, const std::vector<std::int32_t>& changes,
                       const Window& window, int lag) {
  const std::int64_t lo = std::max(window.first, window.first - lag);
  const std::int64_t hi = std::min(window.last, window.last - lag);
  std::int32_t change_count = 0;
  double measure_squares = 0.0, products = 0.0;
  for (std::int64_t i = lo; i <= hi; ++i) {
    const std::int32_t change = changes[i + lag];
    const double step = measure[i];
    change_count += change * change;
    measure_squares += step * step;
    products += change * step;
  }
  if (change_count >= 1 && measure_squares != 0.0) return products / std::sqrt(measure_squares * change_count);
  return 0.0;
}

// The lag between the supplied navigation bits and the L1 phase.
struct BestLag {
  double correlation = 0.0;
  int lag = -max_lag;
};

// Largest correlation over the lags -max_lag..max_lag; ties go to the most negative lag.
BestLag best_navbit_lag(const std::vector<double>& excess_l1, std::span<const std::int32_t> flags,
                        const Window& window) {
  const std::vector<double> measure = half_cycle_measure(excess_l1);
  const std::vector<std::int32_t> changes = navbit_changes(flags);
  BestLag best{lag_correlation(measure, changes, window, -max_lag), -max_lag};
  for (int lag = -max_lag + 1; lag <= max_lag; ++lag) {
    const double correlation = lag_correlation(measure, changes, window, lag);
    if (correlation > best.correlation) best = {correlation, lag};
  }
  return best;
}

// The two diagnostics: geometric times of the window's ends (kept inside the
// data) and the best lag with its correlation.
void report_best_lag(std::span<const double> geometric_time, const Window& window, const BestLag& best) {
  const auto last_sample = static_cast<std::int64_t>(geometric_time.size()) - 1;
  const std::int64_t shown_first = std::clamp<std::int64_t>(window.first, 0, last_sample);
  const std::int64_t shown_last = std::clamp<std::int64_t>(window.last, 0, last_sample);
  std::string text = fixed(geometric_time[shown_first], 14, 1) + " " + fixed(geometric_time[shown_last], 14, 1);
  // Fixed wording, "correllation" included: do not correct it.
  message(msg_diag, "Navbit correllation area: " + std::string(trim_trailing(text)));
  char lag[16];
  std::snprintf(lag, sizeof lag, "%4d", best.lag);
  text = fixed(best.correlation, 8, 3) + " at " + lag;
  message(msg_diag, "Max. navbit correlation: " + std::string(trim_trailing(text)));
}

// Flag word i takes word i + lag where that exists; the words that receive no
// moved value lose their supplied-bit validity, since their bit belongs to
// another sample.
void shift_flags_by_lag(std::span<std::int32_t> flags, int lag) {
  const auto n = static_cast<std::int64_t>(flags.size());
  const std::int32_t valid_mask = ~lcf_value(lcf_navbit_valid);
  if (lag > 0) {
    for (std::int64_t i = 0; i < n - lag; ++i) flags[i] = flags[i + lag];
    for (std::int64_t i = std::max<std::int64_t>(0, n - lag); i < n; ++i) flags[i] &= valid_mask;
  } else if (lag < 0) {
    for (std::int64_t i = n - 1; i >= -lag; --i) flags[i] = flags[i + lag];
    for (std::int64_t i = 0; i < std::min<std::int64_t>(-lag, n); ++i) flags[i] &= valid_mask;
  }
}

// The flag bits that removal and unwrapping read: the bit value and its validity.
struct NavBits {
  int value_bit;
  int valid_bit;
};
constexpr NavBits supplied_navbits{lcf_navbit, lcf_navbit_valid};
constexpr NavBits estimated_navbits{lcf_navbit_est, lcf_navbit_est_valid};

// Bits estimated from the L1 excess phase over the open-loop area (none
// without one; the bit period still follows f_l1).
NavBits estimate_navbits(std::span<const double> geometric_time, const std::vector<double>& excess_l1,
                         std::span<std::int32_t> flags, const OpenLoopArea& area, double f_l1) {
  if (area.present) {
    const auto offset = static_cast<std::size_t>(area.first);
    const auto count = static_cast<std::size_t>(area.last - area.first + 1);
    tarn_pp_internal_navbit(geometric_time.subspan(offset, count),
                            std::span<const double>(excess_l1).subspan(offset, count), flags.subspan(offset, count),
                            f_l1);
  } else {
    tarn_pp_internal_navbit({}, {}, {}, f_l1);
  }
  return estimated_navbits;
}

bool bit_valid(std::span<const std::int32_t> flags, NavBits bits, std::int64_t i) {
  return lcf_test(flags[i], bits.valid_bit) != 0;
}

// Half a cycle (pi) added to the L1 excess phase of every open-loop sample
// with a valid bit of 1.
void remove_navbits(std::vector<double>& excess_l1, std::span<const std::int32_t> flags, NavBits bits,
                    const OpenLoopArea& area) {
  for (std::int64_t i = area.first; i <= area.last; ++i) {
    if (bit_valid(flags, bits, i)) excess_l1[i] += pi * lcf_test(flags[i], bits.value_bit);
  }
}

// Inside the open-loop area the half-cycle chain starts on the first sample
// whose bit was removed (its bit valid), so a half cycle left in a sample
// without a removed bit cannot propagate. None when no bit is valid there.
std::optional<std::int64_t> chain_anchor(std::span<const std::int32_t> flags, NavBits bits, const OpenLoopArea& area) {
  if (!area.present) return std::nullopt;
  for (std::int64_t i = area.first; i <= area.last; ++i) {
    if (bit_valid(flags, bits, i)) return i;
  }
  return std::nullopt;
}

// L1 steps brought into half cycles, each sample against the corrected one
// before it: closed-loop samples by the half-cycle rule (while restore_pll),
// open-loop samples by the full-cycle rule where the bits of both samples
// are valid, else by the half-cycle rule. The area's samples before the
// anchor are unwrapped backwards from it.
void unwrap_half_cycles(std::vector<double>& excess_l1, std::span<const std::int32_t> flags, NavBits bits,
                        const OpenLoopArea& area) {
  const std::optional<std::int64_t> anchor = chain_anchor(flags, bits, area);
  if (anchor) {
    for (std::int64_t i = *anchor - 1; i >= area.first; --i) excess_l1[i] = half_cycle(excess_l1[i + 1], excess_l1[i]);
  }
  const auto n = static_cast<std::int64_t>(excess_l1.size());
  for (std::int64_t i = 1; i < n; ++i) {
    if (area.breaks_chain(i) || (anchor && i >= area.first && i <= *anchor)) continue;
    const bool whole = lcf_test(flags[i], lcf_openloop) != 0
                           ? bit_valid(flags, bits, i - 1) && bit_valid(flags, bits, i)
                           : !restore_pll;
    excess_l1[i] = whole ? full_cycle(excess_l1[i - 1], excess_l1[i]) : half_cycle(excess_l1[i - 1], excess_l1[i]);
  }
}

// Every step brought into [-pi, pi), each sample against the corrected one before it.
void unwrap_full_cycles(std::vector<double>& excess, const OpenLoopArea& area) {
  const auto n = static_cast<std::int64_t>(excess.size());
  for (std::int64_t i = 1; i < n; ++i) {
    if (!area.breaks_chain(i)) excess[i] = full_cycle(excess[i - 1], excess[i]);
  }
}

// The open-loop area shifted so that its first sample (ol_dir -1) or its
// last (1) equals the closed-loop sample next to it; no shift when the area
// reaches the end of the data on that side.
void join_to_closed_loop(std::vector<double>& excess, const OpenLoopArea& area, std::int32_t ol_dir) {
  const auto n = static_cast<std::int64_t>(excess.size());
  double offset = 0.0;
  if (ol_dir == -1) {
    if (area.first >= 1) offset = excess[area.first - 1] - excess[area.first];
  } else {
    if (area.last < n - 1) offset = excess[area.last + 1] - excess[area.last];
  }
  for (std::int64_t i = area.first; i <= area.last; ++i) excess[i] += offset;
}

// Carrier phase (m) from the excess phase (rad) and the model phase (m).
void store_phase(const std::vector<double>& excess, std::span<const double> model_phase, double k,
                 std::span<double> phase) {
  for (std::size_t i = 0; i < excess.size(); ++i) phase[i] = excess[i] / k + model_phase[i];
}

// The correction on samples that all carry a valid model phase (at least two).
void correct_valid(std::span<const double> geometric_time, std::span<double> phase_l1, std::span<double> phase_l2,
                   std::span<const double> model_phase, std::int32_t ol_dir, std::span<std::int32_t> flags, double f_l1,
                   double f_l2) {
  const OpenLoopArea area = find_open_loop_area(flags);
  const Window window = correlation_window(geometric_time, area, ol_dir);
  const double k_l1 = wavenumber(f_l1);
  const double k_l2 = wavenumber(f_l2);
  std::vector<double> excess_l1 = excess_phase(phase_l1, model_phase, k_l1);
  std::vector<double> excess_l2 = excess_phase(phase_l2, model_phase, k_l2);

  const BestLag best = best_navbit_lag(excess_l1, flags, window);
  report_best_lag(geometric_time, window, best);
  shift_flags_by_lag(flags, best.lag);
  const NavBits bits = best.correlation < correlation_threshold
                           ? estimate_navbits(geometric_time, excess_l1, flags, area, f_l1)
                           : supplied_navbits;

  remove_navbits(excess_l1, flags, bits, area);
  unwrap_half_cycles(excess_l1, flags, bits, area);
  unwrap_full_cycles(excess_l1, area);
  unwrap_full_cycles(excess_l2, area);
  join_to_closed_loop(excess_l1, area, ol_dir);
  join_to_closed_loop(excess_l2, area, ol_dir);
  store_phase(excess_l1, model_phase, k_l1, phase_l1);
  store_phase(excess_l2, model_phase, k_l2, phase_l2);
}

}  // namespace

void tarn_pp_internal_navbit(std::span<const double> geometric_time, std::span<const double> excess_l1,
                             std::span<std::int32_t> lcf, double f_l1) {
  if (f_l1 > short_period_frequency) navbit::gpsfl = navbit::gpsfl_short;
  const std::size_t m = geometric_time.size();
  if (m == 0) return;
  // Bit periods compared as floor(geometric_time / gpsfl); kept in double,
  // which gives the same equalities as 32-bit period numbers and stays
  // defined for any time.
  std::int32_t previous_bit = 0;
  double previous_period = std::floor(geometric_time[0] / navbit::gpsfl);
  for (std::size_t i = 0; i < m; ++i) {
    std::int32_t bit = 0;
    const double period = std::floor(geometric_time[i] / navbit::gpsfl);
    if (i > 0) {
      if (period == previous_period) {
        bit = previous_bit;
      } else {
        const double step = posmod((excess_l1[i] - excess_l1[i - 1]) + pi, two_pi);
        bit = (std::fabs(step - pi) <= half_pi) ? previous_bit : ((previous_bit + 1) & 1);
      }
    }
    if (bit == 1) lcf[i] |= lcf_value(lcf_navbit_est);
    lcf[i] |= lcf_value(lcf_navbit_est_valid);
    previous_bit = bit;
    previous_period = period;
  }
}

void tarn_pp_openloop2(std::span<const double> time, std::span<double> phase_l1, std::span<double> phase_l2,
                       std::span<const double> phase_lm, const PositionArray& r_leo, const PositionArray& r_gns,
                       std::int32_t ol_dir, std::span<std::int32_t> lcf, double f_l1, double f_l2) {
  const std::size_t n = time.size();
  std::size_t nvalid = 0;
  for (std::size_t i = 0; i < n; ++i) nvalid += model_phase_valid(phase_lm[i]) ? 1 : 0;
  const std::size_t nmissing = n - nvalid;

  if (nvalid < 2) {
    for (std::size_t i = 0; i < n; ++i) {
      phase_l1[i] = pp_missing_value;
      phase_l2[i] = pp_missing_value;
    }
    message(msg_warn, std::to_string(nmissing) + " of " + std::to_string(n) +
                          " samples have no valid model phase; fewer than two have one, so nothing is corrected " +
                          "and every phase is set to missing");
    return;
  }

  // Sample i (0-based) is row i + 1 of the position arrays.
  auto sample_geometric_time = [&](std::size_t i) {
    const auto row = static_cast<std::int64_t>(i) + 1;
    return geometric_time(time[i], row_vector(r_leo, row), row_vector(r_gns, row));
  };

  if (nmissing == 0) {
    std::vector<double> geometric_times(n);
    for (std::size_t i = 0; i < n; ++i) geometric_times[i] = sample_geometric_time(i);
    correct_valid(geometric_times, phase_l1, phase_l2, phase_lm, ol_dir, lcf, f_l1, f_l2);
    return;
  }

  // The valid samples alone, as if the others were not there.
  std::vector<std::size_t> valid_samples;
  valid_samples.reserve(nvalid);
  for (std::size_t i = 0; i < n; ++i)
    if (model_phase_valid(phase_lm[i])) valid_samples.push_back(i);
  std::vector<double> geometric_times(nvalid), valid_l1(nvalid), valid_l2(nvalid), valid_lm(nvalid);
  std::vector<std::int32_t> valid_flags(nvalid);
  for (std::size_t j = 0; j < nvalid; ++j) {
    const std::size_t i = valid_samples[j];
    geometric_times[j] = sample_geometric_time(i);
    valid_l1[j] = phase_l1[i];
    valid_l2[j] = phase_l2[i];
    valid_lm[j] = phase_lm[i];
    valid_flags[j] = lcf[i];
  }
  correct_valid(geometric_times, valid_l1, valid_l2, valid_lm, ol_dir, valid_flags, f_l1, f_l2);
  for (std::size_t i = 0; i < n; ++i) {
    phase_l1[i] = pp_missing_value;
    phase_l2[i] = pp_missing_value;
  }
  for (std::size_t j = 0; j < nvalid; ++j) {
    const std::size_t i = valid_samples[j];
    phase_l1[i] = valid_l1[j];
    phase_l2[i] = valid_l2[j];
    lcf[i] = valid_flags[j];
  }
  message(msg_warn, std::to_string(nmissing) + " of " + std::to_string(n) +
                        " samples have no valid model phase; their corrected phases are set to missing");
}

}  // namespace tarn
