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

// f(t) of the ray-time equation: the geometric bending angle a ray of impact
// parameter p needs at time t, minus the bending angle alpha.
double ray_mismatch(std::span<const double> time, const FArray<double, 2>& coef_leo,
                    const FArray<double, 2>& coef_gns, const Vector3& r_coc, double t, double p, double alpha) {
  Vector3 xleo, vleo, xgns, vgns;
  double theta = 0.0;
  tarn_pp_interpolate_trajectory(time, coef_leo, coef_gns, r_coc, t, xleo, vleo, xgns, vgns, &theta);
  return theta - std::acos(p / norm(xgns - r_coc)) - std::acos(p / norm(xleo - r_coc)) - alpha;
}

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
                         (sample_impact && sample_impact->size() < n) || r_leo.extent(1) < static_cast<std::int64_t>(n) ||
                         r_gns.extent(1) < static_cast<std::int64_t>(n) || r_leo.extent(2) < 3 || r_gns.extent(2) < 3;
  if (too_short || n < 2 || nlev < 4 || bangle.size() < nlev || !(time[n - 1] - time[0] != 0.0)) {
    fill_missing(phase, dphase, sample_impact, n);
    return;
  }
  const double span = time[n - 1] - time[0];

  // Orbit fit: degree 5 in normalised time, one regression and one refinement
  // pass per coordinate and satellite; its work arrays end with the block.
  FArray<double, 2> coef_leo, coef_gns;
  {
    OrbitFit fit(time);
    fit.fit(r_leo, coef_leo);
    fit.fit(r_gns, coef_gns);
  }

  // First guess: the end of the observation where the straight line passes higher.
  const auto ni = static_cast<std::int64_t>(n);
  const double a1 = impact_parameter_0d(row_vector(r_leo, 1) - r_coc, row_vector(r_gns, 1) - r_coc);
  const double a2 = impact_parameter_0d(row_vector(r_leo, ni) - r_coc, row_vector(r_gns, ni) - r_coc);
  double guess = a1 > a2 ? time[0] : time[n - 1];

  // Solve the levels from the end of the profile with the larger impact parameter.
  std::vector<double> t_ray(nlev), rate(nlev);
  const bool forward = impact[0] > impact[nlev - 1];
  const double max_step = 20.0 * std::abs(span);
  for (std::size_t step = 0; step < nlev; ++step) {
    const std::size_t j = forward ? step : nlev - 1 - step;
    const double p = impact[j];
    const double alpha = bangle[j];
    double t = guess;
    Vector3 xleo, vleo, xgns, vgns;
    tarn_pp_interpolate_trajectory(time, coef_leo, coef_gns, r_coc, t, xleo, vleo, xgns, vgns);
    const double h = 10.0 / std::max(norm(vleo), norm(vgns));
    for (int it = 1; it <= max_iterations; ++it) {
      const double f0 = ray_mismatch(time, coef_leo, coef_gns, r_coc, t, p, alpha);
      const double f1 = ray_mismatch(time, coef_leo, coef_gns, r_coc, t + h, p, alpha);
      const double slope = (f1 - f0) / h;
      // A secant without a finite, non-zero slope gives no step; repeating it
      // would give the same, so the level keeps its time.
      if (!std::isfinite(f0) || !std::isfinite(slope) || slope == 0.0) break;
      const double delta = -f0 / slope;
      if (!std::isfinite(delta)) break;
      if (max_step > std::abs(delta)) t = t + delta;
      if (std::abs(delta / h) < 1e-5) break;
    }
    guess = t;
    t_ray[j] = t;

    tarn_pp_interpolate_trajectory(time, coef_leo, coef_gns, r_coc, t, xleo, vleo, xgns, vgns);
    double doppler = 0.0, bangle_geo = 0.0;
    tarn_pp_impact2doppler(xleo - r_coc, vleo, xgns - r_coc, vgns, p, doppler, bangle_geo);
    const double range = norm(xgns - xleo);
    const Vector3 u = (xleo - xgns) / range;
    const double d0 = -dot(vleo - vgns, u) / c_light;
    rate[j] = -c_light * (doppler - d0);
  }

  // Rates (and impact parameters) per sample from the inner levels.
  const std::span<const double> x_in(t_ray.data() + 1, nlev - 2);
  const std::span<const double> e_in(rate.data() + 1, nlev - 2);
  const std::span<const double> p_in(impact.data() + 1, nlev - 2);
  const std::size_t m = x_in.size();
  const double s = x_in[m - 1] - x_in[0] >= 0.0 ? 1.0 : -1.0;
  bool monotone = true;
  for (std::size_t k = 0; k + 1 < m; ++k) {
    if (!(s * (x_in[k + 1] - x_in[k]) > 0.0)) {
      monotone = false;
      break;
    }
  }
  std::vector<double> r(n);
  std::vector<char> valid(n, 1);
  if (monotone) {
    for (std::size_t i = 0; i < n; ++i) {
      tarn_pp_interpol_scl(x_in, time[i], e_in, r[i]);
      if (sample_impact) tarn_pp_interpol_scl(x_in, time[i], p_in, (*sample_impact)[i]);
    }
  } else {
    const FoldedTable table(x_in, s);
    std::size_t hint = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const auto k = table.segment(time[i], hint);
      if (!k) {
        valid[i] = 0;
        r[i] = pp_missing_value;
        if (sample_impact) (*sample_impact)[i] = pp_missing_value;
        continue;
      }
      hint = *k;
      r[i] = FoldedTable::value(x_in, e_in, hint, time[i]);
      if (sample_impact) (*sample_impact)[i] = FoldedTable::value(x_in, p_in, hint, time[i]);
    }
  }

  // Phase: trapezoid rule from valid sample to valid sample, then the minimum
  // over the valid samples (not-a-number values passed over) subtracted.
  std::size_t prev = n;
  double lowest = 0.0;
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!valid[i]) {
      phase[i] = pp_missing_value;
      continue;
    }
    phase[i] = prev == n ? 0.0 : phase[prev] + 0.5 * (r[i] + r[prev]) * (time[i] - time[prev]);
    prev = i;
    if (!std::isnan(phase[i]) && (!any || phase[i] < lowest)) {
      lowest = phase[i];
      any = true;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (valid[i]) phase[i] = phase[i] - lowest;
  }
  if (dphase) std::copy_n(r.begin(), n, dphase->begin());

  if (want_range) {
    const double t_lo = std::min(x_in[0], x_in[m - 1]);
    const double t_hi = std::max(x_in[0], x_in[m - 1]);
    const double lo = std::trunc(t_lo);
    const double hi = std::trunc(t_hi);
    for (std::size_t i = 0; i < n; ++i) {
      if (lo <= time[i] && time[i] <= hi) {
        *i1 = std::min(*i1, static_cast<std::int32_t>(i + 1));
        *i2 = std::max(*i2, static_cast<std::int32_t>(i + 1));
      }
    }
  }
}

}  // namespace tarn
