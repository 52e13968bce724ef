// Abel transforms of a refractivity profile into bending angles, with the
// linear-gradient and the exponential layer forms.
#include "tarn_pp/msis_bangle/tarn_pp_abel.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_utils/coordinates/wgs84.hpp"

namespace tarn {

namespace {

constexpr double missing_threshold = -9999.0;
constexpr double sqrt_pi = 1.7724538509055159;

bool valid(double v) { return v > missing_threshold; }

// Three-term rational approximation of the error function for u >= 0, with
// an absolute error below 2.5e-5 (Abramowitz and Stegun, formula 7.1.25).
double erf_approx(double u) {
  const double t = 1.0 / (1.0 + 0.47047 * u);
  return 1.0 - t * (0.3480242 - t * (0.0958798 - 0.7478556 * t)) * std::exp(-(u * u));
}

// 0-based index of the lowest level of the top run of strictly increasing
// impact parameters (the largest i with x[i-1] >= x[i], or 0).
std::size_t bottom_level(std::span<const double> x) {
  std::size_t ibot = 0;
  for (std::size_t i = 1; i < x.size(); ++i)
    if (x[i - 1] >= x[i]) ibot = i;
  return ibot;
}

// 0-based tangent layer of a ray: the first i >= ibot with x[i+1] > a; the top
// level index when there is none.
std::size_t tangent_layer(std::span<const double> x, std::size_t ibot, double a) {
  const std::size_t n = x.size();
  for (std::size_t i = ibot; i + 1 < n; ++i)
    if (x[i + 1] > a) return i;
  return n - 1;
}

// 0-based index of the top level at which valid_at holds; n when none does.
template <class ValidAt>
std::size_t top_valid_level(std::size_t n, ValidAt valid_at) {
  for (std::size_t i = n; i-- > 0;) {
    if (valid_at(i)) return i;
  }
  return n;
}

// Gradient of ln n per level: grad when given, else differences of
// ln(1 + 1e-6 N) over the neighbouring levels (one-sided at the ends), missing
// where either neighbour is missing.
std::vector<double> ln_n_gradient(std::span<const double> x, std::span<const double> refrac,
                                  std::optional<std::span<const double>> grad) {
  const std::size_t n = x.size();
  std::vector<double> g(n);
  if (grad) {
    std::copy_n(grad->begin(), n, g.begin());
    return g;
  }
  std::vector<double> lnn(n);
  for (std::size_t i = 0; i < n; ++i) lnn[i] = valid(refrac[i]) ? std::log(1.0 + 1e-6 * refrac[i]) : pp_missing_value;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t i1 = i == 0 ? 0 : i - 1;
    const std::size_t i2 = std::min(i + 1, n - 1);
    if (valid(lnn[i1]) && valid(lnn[i2])) g[i] = (lnn[i2] - lnn[i1]) / (x[i2] - x[i1]);
    else g[i] = pp_missing_value;
  }
  return g;
}

// Slope of the gradient per layer, never below 1e-24 (and 1e-24 where the
// gradient is positive or missing at either end of the layer).
std::vector<double> gradient_slopes(std::span<const double> x, const std::vector<double>& g) {
  const std::size_t n = x.size();
  std::vector<double> s(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (g[i] > 0.0 || g[i + 1] > 0.0 || g[i] < missing_threshold || g[i + 1] < missing_threshold) {
      s[i] = 1e-24;
    } else {
      s[i] = (g[i + 1] - g[i]) / std::max(x[i + 1] - x[i], 1.0);
      if (s[i] < 1e-24) s[i] = 1e-24;
    }
  }
  return s;
}

// The integral for the ray of impact parameter aj over the layers from its
// tangent layer it up to the top valid level m, each in closed form for a
// gradient linear in x; layers with a missing end are left out.
double linear_layers_sum(std::span<const double> x, std::span<const double> refrac, const std::vector<double>& g,
                         const std::vector<double>& s, std::size_t it, std::size_t m, double aj) {
  double sum = 0.0;
  for (std::size_t i = it; i < m; ++i) {
    if (!(valid(refrac[i]) && valid(refrac[i + 1]) && valid(g[i]) && valid(g[i + 1]))) continue;
    double xlo = x[i];
    double glo = g[i];
    if (i == it) {
      xlo = aj;
      glo = g[it] + s[it] * (aj - x[it]);
    }
    const double xhi = x[i + 1];
    const double ghi = g[i + 1];
    const double shi = std::sqrt((xhi - aj) * (xhi + aj));
    const double slo = std::sqrt((xlo - aj) * (xlo + aj));
    sum =
        sum + ((glo * xhi - xlo * ghi) * std::log((xhi + shi) / (xlo + slo)) + (shi - slo) * (ghi - glo)) / (xhi - xlo);
  }
  return sum;
}

// The integral above the top valid level (impact parameter x_top, gradient
// g_top there) of a gradient decaying with scale height h, for a ray of
// impact parameter aj <= x_top.
double exponential_tail(double x_top, double g_top, double aj, double h) {
  const double v = (x_top - aj) / h;
  return std::exp(v) * g_top * sqrt_pi * (1.0 - erf_approx(std::sqrt(v))) / std::sqrt((x_top + aj) / h);
}

// Decay rate of the refractivity per layer, floored at 1e-6 from the first
// layer where it does not exceed that value upward; 1e-6 for a layer with a
// missing end.
std::vector<double> decay_rates(std::span<const double> x, std::span<const double> refrac) {
  const std::size_t n = x.size();
  std::vector<double> k(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (valid(refrac[i]) && valid(refrac[i + 1])) {
      k[i] = std::log(refrac[i] / refrac[i + 1]) / std::max(x[i + 1] - x[i], 1.0);
      if (!(k[i] > 1e-6)) {
        std::fill(k.begin() + static_cast<std::ptrdiff_t>(i), k.end(), 1e-6);
        break;
      }
    } else {
      k[i] = 1e-6;
    }
  }
  return k;
}

}  // namespace

void tarn_pp_abel_lin(std::span<const double> x, std::span<const double> refrac, std::span<const double> a,
                      std::span<double> bangle, std::optional<std::span<const double>> grad,
                      std::optional<double> scale_height) {
  const std::size_t n = x.size();
  const std::size_t nr = std::min(a.size(), bangle.size());
  std::fill(bangle.begin(), bangle.end(), pp_missing_value);
  if (n < 2 || refrac.size() < n || (grad && grad->size() < n)) return;

  const std::vector<double> g = ln_n_gradient(x, refrac, grad);
  const std::size_t ibot = bottom_level(x);
  const std::vector<double> s = gradient_slopes(x, g);

  // Top valid level (refractivity and gradient valid); none: nothing to sum.
  const std::size_t m = top_valid_level(n, [&](std::size_t i) { return valid(refrac[i]) && valid(g[i]); });
  if (m == n) return;

  for (std::size_t j = 0; j < nr; ++j) {
    const double aj = a[j];
    if (!(x[ibot] <= aj && aj <= x[n - 1])) continue;
    const std::size_t it = tangent_layer(x, ibot, aj);
    double sum = linear_layers_sum(x, refrac, g, s, it, m, aj);
    // A ray above the top valid level has no tail.
    if (scale_height && aj <= x[m]) sum = sum + exponential_tail(x[m], g[m], aj, *scale_height);
    const double b = -2.0 * aj * sum;
    bangle[j] = b == 0.0 ? pp_missing_value : b;
  }
}

void tarn_pp_abel_exp(std::span<const double> x, std::span<const double> refrac, std::span<const double> a,
                      std::span<double> bangle) {
  const std::size_t n = x.size();
  const std::size_t nr = std::min(a.size(), bangle.size());
  std::fill(bangle.begin(), bangle.end(), pp_missing_value);
  if (n < 2 || refrac.size() < n) return;

  const std::size_t ibot = bottom_level(x);
  const std::vector<double> k = decay_rates(x, refrac);

  // Top valid level; none: every ray stays missing.
  const std::size_t m = top_valid_level(n, [&](std::size_t i) { return valid(refrac[i]); });
  if (m == n) return;

  for (std::size_t j = 0; j < nr; ++j) {
    const double aj = a[j];
    if (!(x[ibot] <= aj && aj < x[n - 1])) continue;
    const std::size_t it = tangent_layer(x, ibot, aj);
    if (it >= m) continue;
    double sum = 0.0;
    for (std::size_t i = it; i < m; ++i) {
      if (!valid(refrac[i])) continue;
      const double xhi = i == n - 2 ? x[n - 1] + 100000.0 : x[i + 1];
      const double arg_hi = k[i] * (xhi - aj);
      if (arg_hi < 0.0) continue;
      const double uhi = std::sqrt(arg_hi);
      double ulo = 0.0;
      if (i != it) {
        const double arg_lo = k[i] * (x[i] - aj);
        if (arg_lo < 0.0) continue;
        ulo = std::sqrt(arg_lo);
      }
      const double nref = refrac[i] * std::exp(k[i] * (x[i] - aj));
      sum = sum + std::sqrt(two_pi * aj * k[i]) * 1e-6 * nref * (erf_approx(uhi) - erf_approx(ulo));
    }
    bangle[j] = sum == 0.0 ? pp_missing_value : sum;
  }
}

}  // namespace tarn
