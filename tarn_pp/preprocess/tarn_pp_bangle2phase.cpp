// Bending-angle profile to excess phase along the observed orbits.
#include "tarn_pp/preprocess/tarn_pp_bangle2phase.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_pp/common/tarn_pp_satellite_velocities.hpp"
#include "tarn_pp/common/tarn_pp_spline.hpp"
#include "tarn_pp/preprocess/tarn_pp_ray_doppler.hpp"
#include "tarn_utils/coordinates/impact_parameter.hpp"

namespace tarn {

namespace {

constexpr int max_iterations = 20;

void fill_missing(std::span<double> phase, std::optional<std::span<double>> dphase,
                  std::optional<std::span<double>> sample_impact, std::size_t n) {
  std::fill_n(phase.begin(), std::min(n, phase.size()), pp_missing_value);
  if (dphase) std::fill_n(dphase->begin(), std::min(n, dphase->size()), pp_missing_value);
  if (sample_impact) std::fill_n(sample_impact->begin(), std::min(n, sample_impact->size()), pp_missing_value);
}

// Both orbits fitted once (degree 5 in normalised time, one regression and
// one refinement pass per coordinate and satellite; the fit's work arrays end
// with the constructor) and evaluated at any time, about the centre r_coc.
class SmoothedOrbits {
 public:
  struct State {
    Vector3 xleo, vleo, xgns, vgns;  // positions (m) and velocities (m/s)
  };

  SmoothedOrbits(std::span<const double> time, const PositionArray& r_leo, const PositionArray& r_gns,
                 const Vector3& r_coc)
      : time_(time), r_coc_(r_coc) {
    OrbitFit fit(time);
    fit.fit(r_leo, coef_leo_);
    fit.fit(r_gns, coef_gns_);
  }

  const Vector3& centre() const { return r_coc_; }

  State at(double t) const {
    State s;
    tarn_pp_interpolate_trajectory(time_, coef_leo_, coef_gns_, r_coc_, t, s.xleo, s.vleo, s.xgns, s.vgns);
    return s;
  }

  // f(t) of the ray-time equation: the geometric bending angle a ray of
  // impact parameter p needs at time t, minus the bending angle alpha.
  double ray_mismatch(double t, double p, double alpha) const {
    State s;
    double theta = 0.0;
    tarn_pp_interpolate_trajectory(time_, coef_leo_, coef_gns_, r_coc_, t, s.xleo, s.vleo, s.xgns, s.vgns, &theta);
    return theta - std::acos(p / norm(s.xgns - r_coc_)) - std::acos(p / norm(s.xleo - r_coc_)) - alpha;
  }

 private:
  std::span<const double> time_;
  Vector3 r_coc_;
  FArray<double, 2> coef_leo_, coef_gns_;
};

// Linear interpolation (slope first, extrapolating from the end segments) over
// a table whose abscissae x are not strictly monotone in the direction s of
// the table. A segment (k, k+1) that does not run in that direction makes
// every point within its range ambiguous. Any other point lies in exactly one
// segment that runs in the direction s, or beyond an end node, where the end
// segment is extrapolated when it runs in the direction s.
class FoldedTable {
 public:
  FoldedTable(std::span<const double> x, double s) : x_(x), s_(s) {
    for (std::size_t k = 0; k + 1 < x.size(); ++k) {
      if (!forward(k)) ambiguous_.push_back({std::min(x[k], x[k + 1]), std::max(x[k], x[k + 1])});
    }
  }
  // Segment (0-based first node) for xp, or none when xp has no unique one.
  // hint: the segment found last, tried first.
  std::optional<std::size_t> segment(double xp, std::size_t hint) const {
    for (const auto& r : ambiguous_) {
      if (xp >= r.lo && xp <= r.hi) return std::nullopt;
    }
    const std::size_t m = x_.size();
    if (s_ * xp < s_ * x_[0]) return forward(0) ? std::optional<std::size_t>(0) : std::nullopt;
    if (s_ * xp > s_ * x_[m - 1]) return forward(m - 2) ? std::optional<std::size_t>(m - 2) : std::nullopt;
    auto holds = [&](std::size_t k) { return forward(k) && s_ * x_[k] <= s_ * xp && s_ * xp <= s_ * x_[k + 1]; };
    if (hint + 1 < m && holds(hint)) return hint;
    for (std::size_t k = 0; k + 1 < m; ++k) {
      if (holds(k)) return k;
    }
    return std::nullopt;
  }
  static double value(std::span<const double> x, std::span<const double> y, std::size_t k, double xp) {
    return (xp - x[k]) * ((y[k + 1] - y[k]) / (x[k + 1] - x[k])) + y[k];
  }

 private:
  bool forward(std::size_t k) const { return s_ * (x_[k + 1] - x_[k]) > 0.0; }
  struct Range {
    double lo, hi;
  };
  std::span<const double> x_;
  double s_;
  std::vector<Range> ambiguous_;
};

// The time guess of the first level solved: the end of the observation
// where the straight line between the satellites passes higher.
double first_guess(std::span<const double> time, const PositionArray& r_leo, const PositionArray& r_gns,
                   const Vector3& r_coc) {
  const auto n = static_cast<std::int64_t>(time.size());
  const double first_line = impact_parameter_0d(row_vector(r_leo, 1) - r_coc, row_vector(r_gns, 1) - r_coc);
  const double last_line = impact_parameter_0d(row_vector(r_leo, n) - r_coc, row_vector(r_gns, n) - r_coc);
  return first_line > last_line ? time.front() : time.back();
}

// Ray time (s) of the level with impact parameter p (m) and bending angle
// alpha (rad): secant iteration from the guess over the fixed interval in
// which the faster satellite moves 10 m, at most max_iterations steps; a step
// of max_step or more is not taken.
double solve_ray_time(const SmoothedOrbits& orbits, double guess, double p, double alpha, double max_step) {
  double t = guess;
  const SmoothedOrbits::State start = orbits.at(t);
  const double h = 10.0 / std::max(norm(start.vleo), norm(start.vgns));
  for (int iteration = 1; iteration <= max_iterations; ++iteration) {
    const double f0 = orbits.ray_mismatch(t, p, alpha);
    const double f1 = orbits.ray_mismatch(t + h, p, alpha);
    const double slope = (f1 - f0) / h;
    // A secant without a finite, non-zero slope gives no step; repeating it
    // would give the same, so the level keeps its time.
    if (!std::isfinite(f0) || !std::isfinite(slope) || slope == 0.0) break;
    const double delta = -f0 / slope;
    if (!std::isfinite(delta)) break;
    if (max_step > std::abs(delta)) t = t + delta;
    if (std::abs(delta / h) < 1e-5) break;
  }
  return t;
}

// Excess-phase rate (m/s) of the ray with impact parameter p at time t: the
// ray Doppler less the straight-line Doppler, times -c.
double excess_phase_rate(const SmoothedOrbits& orbits, double t, double p) {
  const SmoothedOrbits::State s = orbits.at(t);
  const Vector3& r_coc = orbits.centre();
  double doppler = 0.0, bangle_geo = 0.0;
  tarn_pp_impact2doppler(s.xleo - r_coc, s.vleo, s.xgns - r_coc, s.vgns, p, doppler, bangle_geo);
  const double range = norm(s.xgns - s.xleo);
  const Vector3 u = (s.xleo - s.xgns) / range;
  const double straight_doppler = -dot(s.vleo - s.vgns, u) / c_light;
  return -c_light * (doppler - straight_doppler);
}

// Ray time and excess-phase rate of every level, in the caller's level order.
struct LevelRays {
  std::vector<double> ray_time;  // s
  std::vector<double> rate;      // m/s
};

// The levels solved from the end of the profile with the larger impact
// parameter, each starting from the ray time of the one solved before.
LevelRays solve_levels(const SmoothedOrbits& orbits, std::span<const double> impact, std::span<const double> bangle,
                       double guess, double max_step) {
  const std::size_t nlev = impact.size();
  LevelRays rays{std::vector<double>(nlev), std::vector<double>(nlev)};
  const bool forward = impact[0] > impact[nlev - 1];
  for (std::size_t step = 0; step < nlev; ++step) {
    const std::size_t j = forward ? step : nlev - 1 - step;
    const double t = solve_ray_time(orbits, guess, impact[j], bangle[j], max_step);
    guess = t;
    rays.ray_time[j] = t;
    rays.rate[j] = excess_phase_rate(orbits, t, impact[j]);
  }
  return rays;
}

// The table the samples are interpolated over: the inner levels (all but the
// first and the last), with their ray times as abscissae.
struct InnerLevels {
  std::span<const double> ray_time, rate, impact;
  std::size_t size() const { return ray_time.size(); }
  // 1 when the ray times increase from the first inner level to the last, else -1.
  double direction() const { return ray_time.back() - ray_time.front() >= 0.0 ? 1.0 : -1.0; }
  bool strictly_monotone() const {
    const double s = direction();
    for (std::size_t k = 0; k + 1 < size(); ++k) {
      if (!(s * (ray_time[k + 1] - ray_time[k]) > 0.0)) return false;
    }
    return true;
  }
};

// Rate and impact parameter per sample, interpolated linearly (extrapolating)
// over strictly monotone ray times.
void interpolate_monotone(const InnerLevels& inner, std::span<const double> time, std::vector<double>& rate,
                          std::optional<std::span<double>> sample_impact) {
  for (std::size_t i = 0; i < time.size(); ++i) {
    tarn_pp_interpol_scl(inner.ray_time, time[i], inner.rate, rate[i]);
    if (sample_impact) tarn_pp_interpol_scl(inner.ray_time, time[i], inner.impact, (*sample_impact)[i]);
  }
}

// The same over ray times that fold back: samples without a unique ray get
// pp_missing_value and a 0 in the returned flags (1 elsewhere).
std::vector<char> interpolate_folded(const InnerLevels& inner, std::span<const double> time, std::vector<double>& rate,
                                     std::optional<std::span<double>> sample_impact) {
  std::vector<char> has_ray(time.size(), 1);
  const FoldedTable table(inner.ray_time, inner.direction());
  std::size_t hint = 0;
  for (std::size_t i = 0; i < time.size(); ++i) {
    const auto k = table.segment(time[i], hint);
    if (!k) {
      has_ray[i] = 0;
      rate[i] = pp_missing_value;
      if (sample_impact) (*sample_impact)[i] = pp_missing_value;
      continue;
    }
    hint = *k;
    rate[i] = FoldedTable::value(inner.ray_time, inner.rate, hint, time[i]);
    if (sample_impact) (*sample_impact)[i] = FoldedTable::value(inner.ray_time, inner.impact, hint, time[i]);
  }
  return has_ray;
}

// Phase by the trapezoid rule from sample with a ray to sample with a ray,
// then the minimum over them (values that are not a number passed over)
// subtracted; pp_missing_value at the others.
void integrate_phase(std::span<const double> time, const std::vector<double>& rate, const std::vector<char>& has_ray,
                     std::span<double> phase) {
  const std::size_t n = time.size();
  std::size_t previous = n;
  double lowest = 0.0;
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!has_ray[i]) {
      phase[i] = pp_missing_value;
      continue;
    }
    phase[i] = previous == n ? 0.0 : phase[previous] + 0.5 * (rate[i] + rate[previous]) * (time[i] - time[previous]);
    previous = i;
    if (!std::isnan(phase[i]) && (!any || phase[i] < lowest)) {
      lowest = phase[i];
      any = true;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (has_ray[i]) phase[i] = phase[i] - lowest;
  }
}

// First and last sample (1-based) whose time lies within the ray times of the
// first and the last inner level, each truncated toward zero to whole
// seconds; i1 and i2 keep their values when there is none.
void sample_range(std::span<const double> time, const InnerLevels& inner, std::int32_t& i1, std::int32_t& i2) {
  const double lo = std::trunc(std::min(inner.ray_time.front(), inner.ray_time.back()));
  const double hi = std::trunc(std::max(inner.ray_time.front(), inner.ray_time.back()));
  for (std::size_t i = 0; i < time.size(); ++i) {
    if (lo <= time[i] && time[i] <= hi) {
      i1 = std::min(i1, static_cast<std::int32_t>(i + 1));
      i2 = std::max(i2, static_cast<std::int32_t>(i + 1));
    }
  }
}

}  // namespace

void tarn_pp_bangle2phase(std::span<const double> time, const PositionArray& r_leo, const PositionArray& r_gns,
                          const Vector3& r_coc, std::span<const double> impact, std::span<const double> bangle,
                          std::span<double> phase, std::optional<std::span<double>> dphase,
                          std::optional<std::span<double>> sample_impact, std::int32_t* i1, std::int32_t* i2) {
  const std::size_t n = time.size();
  const std::size_t nlev = impact.size();
  const bool want_range = i1 != nullptr && i2 != nullptr;
  if (want_range) {
    *i1 = static_cast<std::int32_t>(n);
    *i2 = 1;
  }
  const bool too_short = phase.size() < n || (dphase && dphase->size() < n) ||
                         (sample_impact && sample_impact->size() < n) ||
                         r_leo.extent(1) < static_cast<std::int64_t>(n) ||
                         r_gns.extent(1) < static_cast<std::int64_t>(n) || r_leo.extent(2) < 3 || r_gns.extent(2) < 3;
  if (too_short || n < 2 || nlev < 4 || bangle.size() < nlev || !(time[n - 1] - time[0] != 0.0)) {
    fill_missing(phase, dphase, sample_impact, n);
    return;
  }
  const double max_step = 20.0 * std::abs(time[n - 1] - time[0]);

  // Its own fit of the orbits, kept apart on purpose from the model phase's
  // fit of the same orbits; the order of the arithmetic of both is fixed (their
  // results must stay bit-identical).
  const SmoothedOrbits orbits(time, r_leo, r_gns, r_coc);
  const LevelRays rays =
      solve_levels(orbits, impact, bangle.first(nlev), first_guess(time, r_leo, r_gns, r_coc), max_step);

  const InnerLevels inner{std::span<const double>(rays.ray_time).subspan(1, nlev - 2),
                          std::span<const double>(rays.rate).subspan(1, nlev - 2), impact.subspan(1, nlev - 2)};
  std::vector<double> rate(n);
  std::vector<char> has_ray(n, 1);
  if (inner.strictly_monotone()) {
    interpolate_monotone(inner, time, rate, sample_impact);
  } else {
    has_ray = interpolate_folded(inner, time, rate, sample_impact);
  }

  // For the model phase, the caller, this phase is not the product: it
  // integrates the rate again over its own samples i1..i2 and overwrites it.
  // The two integrations are kept apart on purpose, each in its fixed order
  // (results bit-identical).
  integrate_phase(time, rate, has_ray, phase);
  if (dphase) std::copy_n(rate.begin(), n, dphase->begin());
  if (want_range) sample_range(time, inner, *i1, *i2);
}

}  // namespace tarn
