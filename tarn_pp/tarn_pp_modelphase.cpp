// Model excess phase of one occultation from the refractivity climatology.
#include "tarn_pp/tarn_pp_modelphase.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_pp/common/tarn_pp_satellite_velocities.hpp"
#include "tarn_pp/common/tarn_pp_spline.hpp"
#include "tarn_pp/msis_bangle/tarn_pp_tdry.hpp"
#include "tarn_pp/msis_bangle/tarn_pp_refrac_msis.hpp"
#include "tarn_pp/preprocess/tarn_pp_bangle2phase.hpp"
#include "tarn_pp/msis_bangle/tarn_pp_abel.hpp"
#include "tarn_pp/preprocess/tarn_pp_ray_doppler.hpp"
#include "tarn_utils/coordinates/impact_parameter.hpp"
#include "tarn_utils/messages/messages.hpp"

namespace tarn {

namespace {

constexpr int n_intervals = 1200;  // height intervals of the level grid
constexpr std::size_t n_levels = n_intervals + 1;
constexpr double grid_top_min = 120000.0;  // lowest grid top before the margin (m)
constexpr double grid_margin = 20000.0;    // margin above it (m)
constexpr double moist_top = 15000.0;      // top of the saturated layer (m)
constexpr double search_step = 100.0;      // step of the deepest-ray search (m)
constexpr double search_margin = 100.0;    // how far below the deepest straight line the search may go (m)
constexpr int extension_spacings = 5;      // height spacings added below the deepest ray
constexpr double max_added_levels = 100000.0;

void all_missing(std::span<double> phase_lm, std::optional<std::span<double>> impact_lm, std::size_t n) {
  std::fill(phase_lm.begin(), phase_lm.end(), pp_missing_value);
  if (impact_lm) std::fill_n(impact_lm->begin(), std::min(n, impact_lm->size()), pp_missing_value);
}

bool selects_exponential_abel(const FixedText<10>& method) { return method.view().substr(0, 3) == "EXP"; }

// A degree-5 fit of a real orbit over an occultation stays well under 1 m
// from every observed position; an observed position this far from the fit
// is one the fit cannot follow.
constexpr double fit_distance_bound = 1000.0;  // m

// Where the observed orbits explain a failure: the first sample with an
// observed position that is not finite or else, when the fitted positions
// are given, the observed position farthest from its fitted orbit if it lies
// more than fit_distance_bound from it. "; ..." to follow the failed step,
// or empty.
std::string offending_sample(const PositionArray& r_leo, const PositionArray& r_gns, std::int64_t n,
                             const FArray<double, 2>* xleo = nullptr, const FArray<double, 2>* xgns = nullptr) {
  const struct {
    const char* name;
    const PositionArray& observed;
    const FArray<double, 2>* fitted;
  } satellites[] = {{"LEO", r_leo, xleo}, {"GNSS", r_gns, xgns}};
  auto finite = [](const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  for (std::int64_t i = 1; i <= n; ++i) {
    for (const auto& s : satellites) {
      if (!finite(row_vector(s.observed, i))) {
        return std::string("; the ") + s.name + " position of sample " + std::to_string(i) + " is not finite";
      }
    }
  }
  const char* worst_name = nullptr;
  std::int64_t worst_sample = 0;
  double worst = fit_distance_bound;
  for (const auto& s : satellites) {
    if (s.fitted == nullptr) continue;
    for (std::int64_t i = 1; i <= n; ++i) {
      const double d = norm(row_vector(s.observed, i) - row_vector(*s.fitted, i));
      if (d > worst) {
        worst = d;
        worst_name = s.name;
        worst_sample = i;
      }
    }
  }
  if (worst_name == nullptr) return {};
  char distance[32];
  std::snprintf(distance, sizeof distance, "%.0f", worst);
  return std::string("; the ") + worst_name + " position of sample " + std::to_string(worst_sample) + " lies " +
         distance + " m from the fitted orbit";
}

// The one warning of a call that gives no model phase: the step that failed
// and, where there is one, the offending sample.
void warn_not_computed(const std::string& step, const std::string& sample = {}) {
  message(msg_warn, "Model phase not computed: " + step + sample);
}

// Why the phase rate from the bending-angle profile gave fewer than two
// samples a model phase.
std::string rate_failure(std::span<const double> dph_mod, std::int32_t i1, std::int32_t i2) {
  if (!(i1 < i2)) return "fewer than two samples lie within the ray times of the bending-angle profile";
  std::int32_t with_rate = 0;
  for (std::int32_t j = i1; j <= i2; ++j) {
    if (dph_mod[static_cast<std::size_t>(j - 1)] != pp_missing_value) ++with_rate;
  }
  if (with_rate < 2) return "the ray times of the bending-angle profile are not monotone over the samples";
  return "the excess-phase rate is not a number";
}

}  // namespace

void integrate_model_rate(std::span<const double> time, std::span<const double> dph_mod, std::int32_t i1,
                          std::int32_t i2, std::span<double> phase_lm) {
  std::fill(phase_lm.begin(), phase_lm.end(), pp_missing_value);
  const auto n = static_cast<std::int32_t>(std::min(time.size(), dph_mod.size()));
  if (i1 < 1 || i1 > n || i2 < 1 || i2 > n || static_cast<std::size_t>(n) > phase_lm.size()) return;
  auto has_rate = [&](std::int32_t j) { return dph_mod[static_cast<std::size_t>(j - 1)] != pp_missing_value; };
  auto ph = [&](std::int32_t j) -> double& { return phase_lm[static_cast<std::size_t>(j - 1)]; };
  auto tm = [&](std::int32_t j) { return time[static_cast<std::size_t>(j - 1)]; };
  auto dr = [&](std::int32_t j) { return dph_mod[static_cast<std::size_t>(j - 1)]; };
  if (i1 > i2) {
    if (has_rate(i1)) ph(i1) = 0.0;
    return;
  }
  std::int32_t prev = 0;
  for (std::int32_t j = i1; j <= i2; ++j) {
    if (!has_rate(j)) continue;
    ph(j) = prev == 0 ? 0.0 : ph(prev) + (tm(j) - tm(prev)) * (dr(prev) + dr(j)) / 2.0;
    prev = j;
  }
  double lowest = std::nan("");
  for (std::int32_t j = i1; j <= i2; ++j) {
    if (!has_rate(j) || std::isnan(ph(j))) continue;
    if (std::isnan(lowest) || ph(j) < lowest) lowest = ph(j);
  }
  for (std::int32_t j = i1; j <= i2; ++j) {
    if (has_rate(j)) ph(j) = ph(j) - lowest;
  }
}

void tarn_pp_modelphase2(std::int32_t month, double lat, double lon, std::span<const double> time,
                         const PositionArray& r_leo, const PositionArray& r_gns, const Vector3& r_coc, double roc,
                         std::span<double> phase_lm, std::optional<std::span<double>> impact_lm,
                         ProcessingConfig& config) {
  const std::size_t n = time.size();
  const auto ni = static_cast<std::int64_t>(n);
  const char* unusable = nullptr;
  if (n < 2) {
    unusable = "fewer than two samples";
  } else if (!(time[n - 1] - time[0] != 0.0)) {
    unusable = "the first and the last sample have the same time";
  } else if (phase_lm.size() < n) {
    unusable = "fewer phase elements than samples";
  } else if (r_leo.extent(1) < ni || r_leo.extent(2) < 3 || r_gns.extent(1) < ni || r_gns.extent(2) < 3) {
    unusable = "position arrays with fewer rows than samples or fewer than 3 columns";
  }
  if (unusable != nullptr) {
    warn_not_computed(unusable);
    all_missing(phase_lm, impact_lm, n);
    return;
  }

  // 1. Straight lines between the satellites at the first and the last sample.
  const double a1 = impact_parameter_0d(row_vector(r_leo, 1) - r_coc, row_vector(r_gns, 1) - r_coc);
  const double a2 = impact_parameter_0d(row_vector(r_leo, ni) - r_coc, row_vector(r_gns, ni) - r_coc);

  // 2. Height grid: 20 km above the higher of 120 km and the higher straight line.
  double m = a1;
  if (std::isnan(a1) || a2 > a1) m = a2;
  const double top = m - roc;
  const double grid_top = (top > grid_top_min ? top : grid_top_min) + grid_margin;
  const double dz = grid_top / n_intervals;
  std::vector<double> alt(n_levels);
  for (std::size_t i = 0; i < n_levels; ++i) alt[i] = static_cast<double>(i) * grid_top / n_intervals;

  // 3. Climatological refractivity.
  std::vector<double> refrac(n_levels);
  tarn_pp_refrac_msis(config.msisfile, month, lat, lon, alt, refrac);

  // 4. Dry temperature and pressure, the climatology taken as dry air.
  std::vector<double> shum(n_levels, 0.0), temp(n_levels), pres(n_levels);
  tarn_pp_tdry(lat, alt, refrac, shum, temp, pres);
  const bool no_profile = std::all_of(temp.begin(), temp.end(), [](double v) { return v == pp_missing_value; }) &&
                          std::all_of(pres.begin(), pres.end(), [](double v) { return v == pp_missing_value; });
  if (no_profile) {
    // tarn_pp_tdry has said why; no second warning.
    all_missing(phase_lm, impact_lm, n);
    return;
  }

  // 5. Saturation moisture below 15 km and the moist refractivity.
  for (std::size_t i = 0; i < n_levels; ++i) {
    const double t = temp[i];
    const double p = pres[i];
    if (alt[i] < moist_top) {
      const double es = 549.9 * std::exp(17.27 * (t - 273.16) / ((t - 273.16) + 237.3));
      shum[i] = eps * es / (p - one_minus_eps * es);
    } else {
      shum[i] = 0.0;
    }
    const double e = shum[i] * p / (one_minus_eps * shum[i] + eps);
    refrac[i] = k1_dry * p / t + k3_wet * e / (t * t);
  }

  // 6. Impact parameter of each level.
  std::vector<double> impact(n_levels);
  for (std::size_t i = 0; i < n_levels; ++i) impact[i] = (1e-6 * refrac[i] + 1.0) * (alt[i] + roc);

  // 7. d ln(mu) / d(impact parameter) from the vertical derivative of the
  // refractive-index excess.
  std::vector<double> grad(n_levels);
  {
    const std::vector<double>& nn = refrac;
    const std::size_t top_i = n_levels - 1;
    std::vector<double> g(n_levels);
    g[0] = (std::log(nn[1] / nn[0]) * (1e-6 * nn[0])) / (alt[1] - alt[0]);
    g[top_i] = (std::log(nn[top_i] / nn[top_i - 1]) * (1e-6 * nn[top_i])) / (alt[top_i] - alt[top_i - 1]);
    for (std::size_t i = 1; i < top_i; ++i) {
      g[i] = (std::log(nn[i + 1] / nn[i - 1]) * (1e-6 * nn[i])) / (alt[i + 1] - alt[i - 1]);
    }
    const double c = static_cast<double>(1e-6f);
    for (std::size_t i = 0; i < n_levels; ++i) {
      grad[i] = g[i] / ((g[i] * (alt[i] + roc) + (1e-6 * nn[i] + 1.0)) * (c * nn[i] + 1.0));
    }
  }

  // 8. Bending angle at each level.
  std::vector<double> bangle(n_levels);
  if (selects_exponential_abel(config.abelmethod)) {
    tarn_pp_abel_exp(impact, refrac, impact, bangle);
  } else {
    const double hs = -1e-6 * refrac[n_levels - 1] / grad[n_levels - 1];
    tarn_pp_abel_lin(impact, refrac, impact, bangle, std::span<const double>(grad), hs);
  }

  // The profile used from here on: the levels with a positive bending angle
  // (the exponential form gives none at the top level).
  if (!(std::isfinite(bangle[0]) && bangle[0] > 0.0)) {
    warn_not_computed("the bending angle at the lowest level is not a positive number",
                      offending_sample(r_leo, r_gns, ni));
    all_missing(phase_lm, impact_lm, n);
    return;
  }
  std::vector<double> imp_ok, ba_ok, lnb_ok;
  imp_ok.reserve(n_levels);
  ba_ok.reserve(n_levels);
  lnb_ok.reserve(n_levels);
  for (std::size_t i = 0; i < n_levels; ++i) {
    if (std::isfinite(bangle[i]) && bangle[i] > 0.0) {
      imp_ok.push_back(impact[i]);
      ba_ok.push_back(bangle[i]);
      lnb_ok.push_back(std::log(bangle[i]));
    }
  }
  if (imp_ok.size() < 4) {
    warn_not_computed("fewer than 4 levels have a positive bending angle", offending_sample(r_leo, r_gns, ni));
    all_missing(phase_lm, impact_lm, n);
    return;
  }

  // 9. Smoothed orbits.
  FArray<double, 2> xleo, vleo, xgns, vgns;
  tarn_pp_satellite_velocities(time, r_leo, r_gns, xleo, vleo, xgns, vgns);

  // 10. Deepest ray: walk down from the lowest level until the model bending
  // exceeds the bending a ray needs to join the satellites of the sample with
  // the lowest straight line.
  const std::int64_t k = a1 > a2 ? ni : 1;
  const double a_k = k == ni ? a2 : a1;
  const double p_floor = a_k - search_margin;
  const Vector3 xl = row_vector(xleo, k) - r_coc;
  const Vector3 vl = row_vector(vleo, k);
  const Vector3 xg = row_vector(xgns, k) - r_coc;
  const Vector3 vg = row_vector(vgns, k);
  double p = imp_ok[0];
  double b_m = ba_ok[0];
  while (true) {
    double doppler = 0.0, b_g = 0.0;
    tarn_pp_impact2doppler(xl, vl, xg, vg, p, doppler, b_g);
    if (b_m > b_g) break;
    p = p - search_step;
    if (!(p >= p_floor)) {
      warn_not_computed("no ray deep enough within 100 m below the deepest straight line",
                        offending_sample(r_leo, r_gns, ni, &xleo, &xgns));
      all_missing(phase_lm, impact_lm, n);
      return;
    }
    double v = 0.0;
    tarn_pp_interpol_scl(imp_ok, p, lnb_ok, v);
    b_m = std::exp(v);
  }

  // 11. Extension of the profile downward by splines of ln(bangle).
  p = p - extension_spacings * dz;
  const double dx = imp_ok[1] - imp_ok[0];
  std::int32_t nh = 0;
  if (dx > 0.0) {
    const double q = std::floor((imp_ok[0] - p) / dx);
    if (!(q <= max_added_levels)) {
      warn_not_computed("the profile would need more than 100000 levels added below its lowest level",
                        offending_sample(r_leo, r_gns, ni, &xleo, &xgns));
      all_missing(phase_lm, impact_lm, n);
      return;
    }
    nh = q > 0.0 ? static_cast<std::int32_t>(q) : 0;
  }
  const std::size_t n_ok = imp_ok.size();
  const std::size_t nlev = n_ok + static_cast<std::size_t>(nh);
  std::vector<double> impact_nh(nlev), bangle_nh(nlev);
  {
    std::vector<double> d2ba(n_ok);
    tarn_pp_init_spline(imp_ok, lnb_ok, d2ba);
    for (std::int32_t i = -nh; i <= -1; ++i) {
      const std::size_t at = static_cast<std::size_t>(i + nh);
      impact_nh[at] = static_cast<double>(i) * dx + imp_ok[0];
      double v = 0.0;
      tarn_pp_interpol_spline(imp_ok, lnb_ok, d2ba, impact_nh[at], v);
      bangle_nh[at] = std::exp(v);
    }
    for (std::size_t i = 0; i < n_ok; ++i) {
      impact_nh[static_cast<std::size_t>(nh) + i] = imp_ok[i];
      bangle_nh[static_cast<std::size_t>(nh) + i] = ba_ok[i];
    }
  }

  // 12. Excess-phase rate per sample.
  std::vector<double> dph_mod(n);
  std::int32_t i1 = 0, i2 = 0;
  std::optional<std::span<double>> impact_out;
  if (impact_lm) impact_out = impact_lm->first(std::min(n, impact_lm->size()));
  tarn_pp_bangle2phase(time, r_leo, r_gns, r_coc, impact_nh, bangle_nh, phase_lm.first(n), std::span<double>(dph_mod),
                       impact_out, &i1, &i2);

  // 13. Model phase from the rate over i1..i2.
  integrate_model_rate(time, dph_mod, i1, i2, phase_lm);
  const auto usable = std::count_if(phase_lm.begin(), phase_lm.begin() + ni,
                                    [](double v) { return std::isfinite(v) && v != pp_missing_value; });
  if (usable < 2) warn_not_computed(rate_failure(dph_mod, i1, i2), offending_sample(r_leo, r_gns, ni, &xleo, &xgns));
}

}  // namespace tarn
