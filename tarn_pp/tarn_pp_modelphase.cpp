// Model excess phase of one occultation from the refractivity climatology.
#include "tarn_pp/tarn_pp_modelphase.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_pp/common/tarn_pp_satellite_velocities.hpp"
#include "tarn_pp/common/tarn_pp_spline.hpp"
#include "tarn_pp/msis_bangle/tarn_pp_abel.hpp"
#include "tarn_pp/msis_bangle/tarn_pp_refrac_msis.hpp"
#include "tarn_pp/msis_bangle/tarn_pp_tdry.hpp"
#include "tarn_pp/preprocess/tarn_pp_bangle2phase.hpp"
#include "tarn_pp/preprocess/tarn_pp_ray_doppler.hpp"
#include "tarn_utils/coordinates/impact_parameter.hpp"
#include "tarn_utils/messages/messages.hpp"

namespace tarn {

namespace {

constexpr int n_intervals = 1200;  // height intervals of the level grid
constexpr std::size_t n_levels = n_intervals + 1;
constexpr double grid_top_min = 120000.0;  // lowest grid top before the margin (m)
constexpr double grid_margin = 20000.0;    // margin above it (m)
constexpr double moist_top = 15000.0;      // top of the moist layer (m)
constexpr double search_step = 100.0;      // step of the deepest-ray search (m)
constexpr double search_margin = 100.0;    // how far below the deepest straight line the search may go (m)
constexpr int extension_spacings = 5;      // height spacings added below the deepest ray
constexpr double max_added_levels = 100000.0;

// Refractive-index excess per N-unit, n - 1 = 1e-6 N; one factor of the
// gradient takes it rounded to single precision.
constexpr double per_n_unit = 1e-6;
constexpr double per_n_unit_single = static_cast<double>(1e-6f);

// Vapour pressure of the moist layer (Pa) at temperature T (K):
//   e = vapour_factor exp(tetens_a (T - tetens_t0) / ((T - tetens_t0) + tetens_b)).
// The exponential is Tetens' saturation formula over water (O. Tetens, 1930:
// Ueber einige meteorologische Begriffe. Z. Geophys. 6, 297-309) in the form
// F. W. Murray gives it (1967: On the computation of saturation vapor
// pressure. J. Appl. Meteor. 6, 203-204),
//   e_s = 610.78 Pa exp(17.2693882 (T - 273.16) / (T - 35.86)),
// with T - 35.86 written as (T - 273.16) + 237.3 and the coefficient rounded
// to 17.27. The factor 549.9 Pa is 0.9 x 611 Pa, about 0.9 times e_s at
// 273.16 K: the layer holds about 90 % of the saturation vapour pressure.
constexpr double vapour_factor = 549.9;  // Pa
constexpr double tetens_a = 17.27;
constexpr double tetens_t0 = 273.16;  // K
constexpr double tetens_b = 237.3;    // K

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
// samples a model phase (i1, i2 count samples from 1).
std::string rate_failure(std::span<const double> rate, std::int32_t i1, std::int32_t i2) {
  if (!(i1 < i2)) return "fewer than two samples lie within the ray times of the bending-angle profile";
  const std::span<const double> range =
      rate.subspan(static_cast<std::size_t>(i1 - 1), static_cast<std::size_t>(i2 - i1 + 1));
  const auto with_rate = std::count_if(range.begin(), range.end(), [](double v) { return v != pp_missing_value; });
  if (with_rate < 2) return "the ray times of the bending-angle profile are not monotone over the samples";
  return "the excess-phase rate is not a number";
}

// ---------------------------------------------------------------------------
// The steps of the model phase.

// Why the arguments give no model phase, or nullptr.
const char* unusable_arguments(std::span<const double> time, std::span<const double> phase_lm,
                               const PositionArray& r_leo, const PositionArray& r_gns) {
  const std::size_t n = time.size();
  const auto rows = static_cast<std::int64_t>(n);
  if (n < 2) return "fewer than two samples";
  if (!(time[n - 1] - time[0] != 0.0)) return "the first and the last sample have the same time";
  if (phase_lm.size() < n) return "fewer phase elements than samples";
  if (r_leo.extent(1) < rows || r_leo.extent(2) < 3 || r_gns.extent(1) < rows || r_gns.extent(2) < 3) {
    return "position arrays with fewer rows than samples or fewer than 3 columns";
  }
  return nullptr;
}

// Impact parameters (m) of the straight lines between the satellites at the
// first and at the last sample.
struct StraightLines {
  double first = 0.0;
  double last = 0.0;
};

StraightLines straight_lines(const PositionArray& r_leo, const PositionArray& r_gns, const Vector3& r_coc,
                             std::int64_t n) {
  return {impact_parameter_0d(row_vector(r_leo, 1) - r_coc, row_vector(r_gns, 1) - r_coc),
          impact_parameter_0d(row_vector(r_leo, n) - r_coc, row_vector(r_gns, n) - r_coc)};
}

// Heights (m) above the sphere of radius roc, equally spaced from 0 to the
// grid top: grid_margin above the higher of grid_top_min and the higher
// straight line.
struct LevelGrid {
  std::vector<double> alt;
  double spacing = 0.0;
};

LevelGrid level_grid(const StraightLines& lines, double roc) {
  double highest = lines.first;
  if (std::isnan(lines.first) || lines.last > lines.first) highest = lines.last;
  const double top = highest - roc;
  const double grid_top = (top > grid_top_min ? top : grid_top_min) + grid_margin;
  LevelGrid grid{std::vector<double>(n_levels), grid_top / n_intervals};
  for (std::size_t i = 0; i < n_levels; ++i) grid.alt[i] = static_cast<double>(i) * grid_top / n_intervals;
  return grid;
}

// Climatological refractivity (N-units) and, the climatology taken as dry
// air, temperature (K) and pressure (Pa) on the grid. False when the dry
// temperature and pressure are missing at every level.
bool dry_profile(ProcessingConfig& config, std::int32_t month, double lat, double lon, const std::vector<double>& alt,
                 std::vector<double>& refrac, std::vector<double>& temp, std::vector<double>& pres) {
  tarn_pp_refrac_msis(config.msisfile, month, lat, lon, alt, refrac);
  const std::vector<double> dry(n_levels, 0.0);
  tarn_pp_tdry(lat, alt, refrac, dry, temp, pres);
  auto missing = [](double v) { return v == pp_missing_value; };
  return !(std::all_of(temp.begin(), temp.end(), missing) && std::all_of(pres.begin(), pres.end(), missing));
}

double vapour_pressure_moist_layer(double t) {
  return vapour_factor * std::exp(tetens_a * (t - tetens_t0) / ((t - tetens_t0) + tetens_b));
}

// Refractivity of the moist air: below moist_top the specific humidity that
// the vapour pressure of the moist layer gives at the dry pressure, above it
// none; then N = k1_dry p / T + k3_wet e / T^2.
void moist_refractivity(const std::vector<double>& alt, const std::vector<double>& temp,
                        const std::vector<double>& pres, std::vector<double>& refrac) {
  for (std::size_t i = 0; i < n_levels; ++i) {
    const double t = temp[i];
    const double p = pres[i];
    double specific_humidity = 0.0;
    if (alt[i] < moist_top) {
      const double es = vapour_pressure_moist_layer(t);
      specific_humidity = eps * es / (p - one_minus_eps * es);
    }
    const double e = specific_humidity * p / (one_minus_eps * specific_humidity + eps);
    refrac[i] = k1_dry * p / t + k3_wet * e / (t * t);
  }
}

// Impact parameter (m) of each level: refractive index times radius.
std::vector<double> level_impact_parameters(const std::vector<double>& alt, const std::vector<double>& refrac,
                                            double roc) {
  std::vector<double> impact(n_levels);
  for (std::size_t i = 0; i < n_levels; ++i) impact[i] = (per_n_unit * refrac[i] + 1.0) * (alt[i] + roc);
  return impact;
}

// d ln(mu) / d(impact parameter) (1/m) of each level, from the vertical
// derivative g of the refractive-index excess (one-sided at the two end
// levels, centred elsewhere): g / ((mu + r g) mu), with mu the refractive
// index and r the radius.
std::vector<double> refractive_gradient(const std::vector<double>& alt, const std::vector<double>& refrac, double roc) {
  const std::vector<double>& nn = refrac;
  const std::size_t top = n_levels - 1;
  std::vector<double> g(n_levels);
  g[0] = (std::log(nn[1] / nn[0]) * (per_n_unit * nn[0])) / (alt[1] - alt[0]);
  g[top] = (std::log(nn[top] / nn[top - 1]) * (per_n_unit * nn[top])) / (alt[top] - alt[top - 1]);
  for (std::size_t i = 1; i < top; ++i) {
    g[i] = (std::log(nn[i + 1] / nn[i - 1]) * (per_n_unit * nn[i])) / (alt[i + 1] - alt[i - 1]);
  }
  std::vector<double> grad(n_levels);
  for (std::size_t i = 0; i < n_levels; ++i) {
    grad[i] = g[i] / ((g[i] * (alt[i] + roc) + (per_n_unit * nn[i] + 1.0)) * (per_n_unit_single * nn[i] + 1.0));
  }
  return grad;
}

// Bending angle (rad) at the impact parameter of each level, by the Abel
// transform the method selects (the linear one continued above the top by the
// scale height of the top level).
std::vector<double> bending_angles(const FixedText<10>& method, const std::vector<double>& impact,
                                   const std::vector<double>& refrac, const std::vector<double>& grad) {
  std::vector<double> bangle(n_levels);
  if (selects_exponential_abel(method)) {
    tarn_pp_abel_exp(impact, refrac, impact, bangle);
  } else {
    const double scale_height = -per_n_unit * refrac[n_levels - 1] / grad[n_levels - 1];
    tarn_pp_abel_lin(impact, refrac, impact, bangle, std::span<const double>(grad), scale_height);
  }
  return bangle;
}

bool positive_bending(double b) { return std::isfinite(b) && b > 0.0; }

// The profile used from the bending angles on: the levels with a positive
// bending angle (the exponential transform gives none at the top level).
struct UsableProfile {
  std::vector<double> impact;      // m
  std::vector<double> bangle;      // rad
  std::vector<double> log_bangle;  // ln(rad)
  std::size_t size() const { return impact.size(); }
};

UsableProfile usable_levels(const std::vector<double>& impact, const std::vector<double>& bangle) {
  UsableProfile profile;
  profile.impact.reserve(n_levels);
  profile.bangle.reserve(n_levels);
  profile.log_bangle.reserve(n_levels);
  for (std::size_t i = 0; i < n_levels; ++i) {
    if (positive_bending(bangle[i])) {
      profile.impact.push_back(impact[i]);
      profile.bangle.push_back(bangle[i]);
      profile.log_bangle.push_back(std::log(bangle[i]));
    }
  }
  return profile;
}

// Fitted positions (m) and velocities (m/s) of both satellites at every sample.
struct FittedOrbits {
  FArray<double, 2> xleo, vleo, xgns, vgns;
};

// Impact parameter (m) of the deepest ray: walking down from the lowest level
// in search_step steps until the model bending exceeds the bending that a ray
// needs to join the satellites of the sample with the lower straight line.
// None when the walk passes search_margin below that straight line.
std::optional<double> deepest_ray(const UsableProfile& profile, const FittedOrbits& orbits, const Vector3& r_coc,
                                  const StraightLines& lines, std::int64_t n) {
  const bool last_lower = lines.first > lines.last;
  const std::int64_t sample = last_lower ? n : 1;
  const double p_lowest = (last_lower ? lines.last : lines.first) - search_margin;
  const Vector3 xl = row_vector(orbits.xleo, sample) - r_coc;
  const Vector3 vl = row_vector(orbits.vleo, sample);
  const Vector3 xg = row_vector(orbits.xgns, sample) - r_coc;
  const Vector3 vg = row_vector(orbits.vgns, sample);
  double p = profile.impact[0];
  double model_bending = profile.bangle[0];
  while (true) {
    double doppler = 0.0, ray_bending = 0.0;
    tarn_pp_impact2doppler(xl, vl, xg, vg, p, doppler, ray_bending);
    if (model_bending > ray_bending) return p;
    p = p - search_step;
    if (!(p >= p_lowest)) return std::nullopt;
    double log_bending = 0.0;
    tarn_pp_interpol_scl(profile.impact, p, profile.log_bangle, log_bending);
    model_bending = std::exp(log_bending);
  }
}

// Number of levels (at the spacing of the two lowest) added below the lowest
// level to reach the impact parameter p: 0 when the spacing is not positive,
// none when more than max_added_levels.
std::optional<std::int32_t> added_levels(const UsableProfile& profile, double p) {
  const double dx = profile.impact[1] - profile.impact[0];
  if (!(dx > 0.0)) return 0;
  const double q = std::floor((profile.impact[0] - p) / dx);
  if (!(q <= max_added_levels)) return std::nullopt;
  return q > 0.0 ? static_cast<std::int32_t>(q) : 0;
}

// The profile with `added` levels below its lowest, at the spacing of its two
// lowest levels, whose bending angles continue the natural cubic spline of
// ln(bending angle) over impact parameter.
struct ExtendedProfile {
  std::vector<double> impact, bangle;
};

ExtendedProfile extend_below(const UsableProfile& profile, std::int32_t added) {
  const auto n_added = static_cast<std::size_t>(added);
  const std::size_t n_usable = profile.size();
  ExtendedProfile extended{std::vector<double>(n_added + n_usable), std::vector<double>(n_added + n_usable)};
  const double dx = profile.impact[1] - profile.impact[0];
  std::vector<double> d2ba(n_usable);
  tarn_pp_init_spline(profile.impact, profile.log_bangle, d2ba);
  for (std::size_t at = 0; at < n_added; ++at) {
    const double spacings = -static_cast<double>(n_added - at);  // below the lowest usable level
    extended.impact[at] = spacings * dx + profile.impact[0];
    double log_bending = 0.0;
    tarn_pp_interpol_spline(profile.impact, profile.log_bangle, d2ba, extended.impact[at], log_bending);
    extended.bangle[at] = std::exp(log_bending);
  }
  for (std::size_t i = 0; i < n_usable; ++i) {
    extended.impact[n_added + i] = profile.impact[i];
    extended.bangle[n_added + i] = profile.bangle[i];
  }
  return extended;
}

}  // namespace

void integrate_model_rate(std::span<const double> time, std::span<const double> rate, std::int32_t i1, std::int32_t i2,
                          std::span<double> phase_lm) {
  std::fill(phase_lm.begin(), phase_lm.end(), pp_missing_value);
  const auto n = static_cast<std::int32_t>(std::min(time.size(), rate.size()));
  if (i1 < 1 || i1 > n || i2 < 1 || i2 > n || static_cast<std::size_t>(n) > phase_lm.size()) return;
  // Samples first..last, counted from 0.
  const auto first = static_cast<std::size_t>(i1 - 1), last = static_cast<std::size_t>(i2 - 1);
  auto has_rate = [&](std::size_t j) { return rate[j] != pp_missing_value; };
  if (first > last) {
    if (has_rate(first)) phase_lm[first] = 0.0;
    return;
  }
  std::optional<std::size_t> previous;
  for (std::size_t j = first; j <= last; ++j) {
    if (!has_rate(j)) continue;
    phase_lm[j] =
        previous ? phase_lm[*previous] + (time[j] - time[*previous]) * (rate[*previous] + rate[j]) / 2.0 : 0.0;
    previous = j;
  }
  double lowest = std::nan("");
  for (std::size_t j = first; j <= last; ++j) {
    if (!has_rate(j) || std::isnan(phase_lm[j])) continue;
    if (std::isnan(lowest) || phase_lm[j] < lowest) lowest = phase_lm[j];
  }
  for (std::size_t j = first; j <= last; ++j) {
    if (has_rate(j)) phase_lm[j] = phase_lm[j] - lowest;
  }
}

void tarn_pp_modelphase2(std::int32_t month, double lat, double lon, std::span<const double> time,
                         const PositionArray& r_leo, const PositionArray& r_gns, const Vector3& r_coc, double roc,
                         std::span<double> phase_lm, std::optional<std::span<double>> impact_lm,
                         ProcessingConfig& config) {
  const std::size_t n = time.size();
  const auto ni = static_cast<std::int64_t>(n);
  auto not_computed = [&](const std::string& step, const std::string& sample) {
    warn_not_computed(step, sample);
    all_missing(phase_lm, impact_lm, n);
  };
  if (const char* unusable = unusable_arguments(time, phase_lm, r_leo, r_gns)) {
    not_computed(unusable, {});
    return;
  }

  const StraightLines lines = straight_lines(r_leo, r_gns, r_coc, ni);
  const LevelGrid grid = level_grid(lines, roc);
  std::vector<double> refrac(n_levels), temp(n_levels), pres(n_levels);
  if (!dry_profile(config, month, lat, lon, grid.alt, refrac, temp, pres)) {
    // tarn_pp_tdry has said why; no second warning.
    all_missing(phase_lm, impact_lm, n);
    return;
  }
  moist_refractivity(grid.alt, temp, pres, refrac);
  const std::vector<double> impact = level_impact_parameters(grid.alt, refrac, roc);
  const std::vector<double> grad = refractive_gradient(grid.alt, refrac, roc);
  const std::vector<double> bangle = bending_angles(config.abelmethod, impact, refrac, grad);

  if (!positive_bending(bangle[0])) {
    not_computed("the bending angle at the lowest level is not a positive number", offending_sample(r_leo, r_gns, ni));
    return;
  }
  const UsableProfile profile = usable_levels(impact, bangle);
  if (profile.size() < 4) {
    not_computed("fewer than 4 levels have a positive bending angle", offending_sample(r_leo, r_gns, ni));
    return;
  }

  // The orbits for the deepest ray; tarn_pp_bangle2phase fits them again on
  // its own, kept apart on purpose (fixed order of arithmetic in both).
  FittedOrbits orbits;
  tarn_pp_satellite_velocities(time, r_leo, r_gns, orbits.xleo, orbits.vleo, orbits.xgns, orbits.vgns);
  auto orbit_cause = [&] { return offending_sample(r_leo, r_gns, ni, &orbits.xleo, &orbits.xgns); };
  const std::optional<double> deepest = deepest_ray(profile, orbits, r_coc, lines, ni);
  if (!deepest) {
    not_computed("no ray deep enough within 100 m below the deepest straight line", orbit_cause());
    return;
  }
  const std::optional<std::int32_t> added = added_levels(profile, *deepest - extension_spacings * grid.spacing);
  if (!added) {
    not_computed("the profile would need more than 100000 levels added below its lowest level", orbit_cause());
    return;
  }
  const ExtendedProfile extended = extend_below(profile, *added);

  // Excess-phase rate per sample, then the model phase from it over i1..i2.
  std::vector<double> rate(n);
  std::int32_t i1 = 0, i2 = 0;
  std::optional<std::span<double>> impact_out;
  if (impact_lm) impact_out = impact_lm->first(std::min(n, impact_lm->size()));
  tarn_pp_bangle2phase(time, r_leo, r_gns, r_coc, extended.impact, extended.bangle, phase_lm.first(n),
                       std::span<double>(rate), impact_out, &i1, &i2);
  // The product: this integration over i1..i2 overwrites the phase that
  // tarn_pp_bangle2phase integrated itself (on its own orbit fit). Both are kept
  // apart on purpose, in their fixed order of arithmetic (results bit-identical).
  integrate_model_rate(time, rate, i1, i2, phase_lm);
  const auto usable = std::count_if(phase_lm.begin(), phase_lm.begin() + ni,
                                    [](double v) { return std::isfinite(v) && v != pp_missing_value; });
  if (usable < 2) warn_not_computed(rate_failure(rate, i1, i2), orbit_cause());
}

}  // namespace tarn
