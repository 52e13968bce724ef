// Open-loop phase correction and navigation-bit estimation.
#include "tarn_pp/openloop/tarn_pp_openloop2.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_utils/common/text_io.hpp"
#include "tarn_utils/messages/messages.hpp"

namespace tarn {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;
constexpr double half_pi = 1.5707963267948966;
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

// The correction on samples that all carry a valid model phase. Indices are
// 0-based here (sample i of the description is element i-1).
void correct_valid(std::span<const double> tg, std::span<double> l1, std::span<double> l2,
                   std::span<const double> lm, std::int32_t ol_dir, std::span<std::int32_t> lcf, double f_l1,
                   double f_l2) {
  const std::int64_t n = static_cast<std::int64_t>(tg.size());

  // Open-loop area [first, last]; with none, first = n and last = 1 (1-based).
  std::int64_t first = n, last = 1;
  bool any_open = false;
  for (std::int64_t i = 1; i <= n; ++i) {
    if (lcf_test(lcf[i - 1], lcf_openloop)) {
      if (!any_open) first = i;
      last = i;
      any_open = true;
    }
  }

  // Correlation window of w samples at the start (ol_dir -1) or end (1) of the area.
  const double spacing = std::fabs(tg[1] - tg[0]);
  const double wreal = window_seconds / spacing;
  std::int64_t w;
  if (std::isnan(wreal)) {
    w = 0;
  } else if (wreal >= static_cast<double>(n)) {
    w = n;
  } else {
    w = std::llround(wreal);
  }
  w = std::clamp<std::int64_t>(w, 0, n);
  std::int64_t i1, i2;
  if (ol_dir == -1) {
    i1 = first;
    i2 = std::min(first + w - 1, last);
  } else {
    i1 = std::max(first, last - w + 1);
    i2 = last;
  }

  // Excess phases (rad).
  const double k1 = (f_l1 * two_pi) / c_light;
  const double k2 = (f_l2 * two_pi) / c_light;
  std::vector<double> ds1(static_cast<std::size_t>(n)), ds2(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    ds1[i] = (l1[i] - lm[i]) * k1;
    ds2[i] = (l2[i] - lm[i]) * k2;
  }

  // Half-cycle measure of each L1 step and the changes of the supplied bit.
  std::vector<double> dds(static_cast<std::size_t>(n), 0.0);
  std::vector<std::int32_t> dnb(static_cast<std::size_t>(n), 0);
  for (std::int64_t i = 1; i < n; ++i) {
    dds[i] = std::fabs(posmod((ds1[i] + pi) - ds1[i - 1], two_pi) - pi) / pi;
    dnb[i] = std::abs(lcf_test(lcf[i], lcf_navbit) - lcf_test(lcf[i - 1], lcf_navbit));
  }

  // Correlation of the bit changes with the half-cycle steps per lag.
  double c_max = 0.0;
  int k_max = -max_lag;
  bool have_max = false;
  for (int k = -max_lag; k <= max_lag; ++k) {
    const std::int64_t lo = std::max(i1, i1 - k), hi = std::min(i2, i2 - k);
    std::int32_t m = 0;
    double s = 0.0, x = 0.0;
    for (std::int64_t i = lo; i <= hi; ++i) {
      const std::int32_t b = dnb[i + k - 1];
      const double d = dds[i - 1];
      m += b * b;
      s += d * d;
      x += b * d;
    }
    double c = 0.0;
    if (m >= 1 && s != 0.0) c = x / std::sqrt(s * m);
    if (!have_max || c > c_max) {
      c_max = c;
      k_max = k;
      have_max = true;
    }
  }

  {
    // The window bounds shown are kept inside the data.
    const std::int64_t s1 = std::clamp<std::int64_t>(i1, 1, n), s2 = std::clamp<std::int64_t>(i2, 1, n);
    std::string t = fixed(tg[s1 - 1], 14, 1) + " " + fixed(tg[s2 - 1], 14, 1);
    message(msg_diag, "Navbit correllation area: " + std::string(trim_trailing(t)));
    char lag[16];
    std::snprintf(lag, sizeof lag, "%4d", k_max);
    t = fixed(c_max, 8, 3) + " at " + lag;
    message(msg_diag, "Max. navbit correlation: " + std::string(trim_trailing(t)));
  }

  // Flag words moved by the lag; words that receive no moved value lose
  // their supplied-bit validity, since their bit belongs to another sample.
  const std::int32_t valid_mask = ~lcf_value(lcf_navbit_valid);
  if (k_max > 0) {
    for (std::int64_t i = 1; i <= n - k_max; ++i) lcf[i - 1] = lcf[i + k_max - 1];
    for (std::int64_t i = std::max<std::int64_t>(1, n - k_max + 1); i <= n; ++i) lcf[i - 1] &= valid_mask;
  } else if (k_max < 0) {
    for (std::int64_t i = n; i >= 1 - k_max; --i) lcf[i - 1] = lcf[i + k_max - 1];
    for (std::int64_t i = 1; i <= std::min<std::int64_t>(-k_max, n); ++i) lcf[i - 1] &= valid_mask;
  }

  // Choice of the navigation bits: supplied, or estimated when the match is poor.
  int value_bit = lcf_navbit, valid_bit = lcf_navbit_valid;
  if (c_max < correlation_threshold) {
    if (last >= first) {
      const auto off = static_cast<std::size_t>(first - 1), m = static_cast<std::size_t>(last - first + 1);
      tarn_pp_internal_navbit(tg.subspan(off, m), std::span<const double>(ds1).subspan(off, m),
                              lcf.subspan(off, m), f_l1);
    } else {
      tarn_pp_internal_navbit({}, {}, {}, f_l1);
    }
    value_bit = lcf_navbit_est;
    valid_bit = lcf_navbit_est_valid;
  }
  auto valid = [&](std::int64_t i) { return lcf_test(lcf[i - 1], valid_bit) != 0; };

  // Removal of the navigation bits from L1.
  for (std::int64_t i = first; i <= last; ++i) {
    if (valid(i)) ds1[i - 1] += pi * lcf_test(lcf[i - 1], value_bit);
  }

  // The unwrapping chain breaks at both ends of the open-loop area: the
  // open-loop phases carry an unknown offset against the closed-loop ones,
  // which the join below removes. Inside the area the chain starts on the
  // first sample whose bit was removed, so a half cycle left in a sample
  // without a removed bit cannot propagate.
  auto is_break = [&](std::int64_t i) { return any_open && ((i == first && first >= 2) || (i == last + 1 && last < n)); };
  std::int64_t anchor = 0;
  if (any_open) {
    for (std::int64_t i = first; i <= last; ++i) {
      if (valid(i)) {
        anchor = i;
        break;
      }
    }
  }

  // Half-cycle unwrapping of L1.
  for (std::int64_t i = 2; i <= n; ++i) {
    if (is_break(i)) continue;
    if (anchor != 0 && i >= first && i <= anchor) {
      if (i == anchor) {
        // Samples before the anchor, backwards from it.
        for (std::int64_t j = anchor - 1; j >= first; --j) ds1[j - 1] = half_cycle(ds1[j], ds1[j - 1]);
      }
      continue;
    }
    const bool open = lcf_test(lcf[i - 1], lcf_openloop) != 0;
    bool whole;
    if (!open) {
      whole = !restore_pll;
    } else {
      whole = valid(i - 1) && valid(i);
    }
    ds1[i - 1] = whole ? full_cycle(ds1[i - 2], ds1[i - 1]) : half_cycle(ds1[i - 2], ds1[i - 1]);
  }

  // Full-cycle unwrapping of both phases.
  for (std::vector<double>* ds : {&ds1, &ds2}) {
    std::vector<double>& d = *ds;
    for (std::int64_t i = 2; i <= n; ++i) {
      if (is_break(i)) continue;
      d[i - 1] = full_cycle(d[i - 2], d[i - 1]);
    }
  }

  // Join of the open-loop area to the adjacent closed-loop sample.
  for (std::vector<double>* ds : {&ds1, &ds2}) {
    std::vector<double>& d = *ds;
    double o = 0.0;
    if (ol_dir == -1) {
      if (first >= 2) o = d[first - 2] - d[first - 1];
    } else {
      if (last < n) o = d[last] - d[last - 1];
    }
    for (std::int64_t i = first; i <= last; ++i) d[i - 1] += o;
  }

  for (std::int64_t i = 0; i < n; ++i) {
    l1[i] = ds1[i] / k1 + lm[i];
    l2[i] = ds2[i] / k2 + lm[i];
  }
}

}  // namespace

void tarn_pp_internal_navbit(std::span<const double> tg, std::span<const double> ph, std::span<std::int32_t> lcf,
                             double f_l1) {
  if (f_l1 > short_period_frequency) navbit::gpsfl = navbit::gpsfl_short;
  const std::size_t m = tg.size();
  if (m == 0) return;
  // Bit periods compared as floor(tg / gpsfl); kept in double, which gives the
  // same equalities as 32-bit period numbers and stays defined for any time.
  std::int32_t nb_prev = 0;
  double period_prev = std::floor(tg[0] / navbit::gpsfl);
  for (std::size_t i = 0; i < m; ++i) {
    std::int32_t nb = 0;
    const double period = std::floor(tg[i] / navbit::gpsfl);
    if (i > 0) {
      if (period == period_prev) {
        nb = nb_prev;
      } else {
        const double d = posmod((ph[i] - ph[i - 1]) + pi, two_pi);
        nb = (std::fabs(d - pi) <= half_pi) ? nb_prev : ((nb_prev + 1) & 1);
      }
    }
    if (nb == 1) lcf[i] |= lcf_value(lcf_navbit_est);
    lcf[i] |= lcf_value(lcf_navbit_est_valid);
    nb_prev = nb;
    period_prev = period;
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

  // Geometric time of the valid samples.
  auto geometric_time = [&](std::size_t i) {
    const auto r = static_cast<std::int64_t>(i) + 1;
    const double dx = r_gns(r, 1) - r_leo(r, 1);
    const double dy = r_gns(r, 2) - r_leo(r, 2);
    const double dz = r_gns(r, 3) - r_leo(r, 3);
    return time[i] - std::sqrt(dx * dx + dy * dy + dz * dz) / c_light;
  };

  if (nmissing == 0) {
    std::vector<double> tg(n);
    for (std::size_t i = 0; i < n; ++i) tg[i] = geometric_time(i);
    correct_valid(tg, phase_l1, phase_l2, phase_lm, ol_dir, lcf, f_l1, f_l2);
    return;
  }

  // The valid samples alone, as if the others were not there.
  std::vector<std::size_t> idx;
  idx.reserve(nvalid);
  for (std::size_t i = 0; i < n; ++i)
    if (model_phase_valid(phase_lm[i])) idx.push_back(i);
  std::vector<double> tg(nvalid), l1(nvalid), l2(nvalid), lm(nvalid);
  std::vector<std::int32_t> flags(nvalid);
  for (std::size_t j = 0; j < nvalid; ++j) {
    const std::size_t i = idx[j];
    tg[j] = geometric_time(i);
    l1[j] = phase_l1[i];
    l2[j] = phase_l2[i];
    lm[j] = phase_lm[i];
    flags[j] = lcf[i];
  }
  correct_valid(tg, l1, l2, lm, ol_dir, flags, f_l1, f_l2);
  for (std::size_t i = 0; i < n; ++i) {
    phase_l1[i] = pp_missing_value;
    phase_l2[i] = pp_missing_value;
  }
  for (std::size_t j = 0; j < nvalid; ++j) {
    const std::size_t i = idx[j];
    phase_l1[i] = l1[j];
    phase_l2[i] = l2[j];
    lcf[i] = flags[j];
  }
  message(msg_warn, std::to_string(nmissing) + " of " + std::to_string(n) +
                        " samples have no valid model phase; their corrected phases are set to missing");
}

}  // namespace tarn
