// Natural cubic splines, the interval search and linear interpolation.
#include "tarn_pp/common/tarn_pp_spline.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace tarn {

namespace {

constexpr double quiet_nan = std::numeric_limits<double>::quiet_NaN();

// Node i (1-based) of a table.
inline double at(std::span<const double> v, std::int64_t i) { return v[static_cast<std::size_t>(i - 1)]; }

// xp clamped into the range of the nodes (NaN stays NaN).
inline double clamp_to_range(std::span<const double> x, double xp) {
  const double first = x.front(), last = x.back();
  // The bounds are ordered from the two end nodes, so a decreasing table clamps too: for x = 5, 3,
  // 1, lo is 1 and hi is 5.
  const double lo = first < last ? first : last;
  const double hi = first < last ? last : first;
  double xc = xp < lo ? lo : xp;
  xc = xc > hi ? hi : xc;
  return xc;
}

// Interval for an evaluation: the search result, interval 1 when it fails.
inline std::int64_t interval_for(std::span<const double> x, double xc) {
  const std::int32_t i = tarn_pp_seek_index(x, xc);
  // After clamping, the search can still fail for a NaN point or a non-monotone table. Interval 1
  // keeps the node reads in range, and a NaN point then gives NaN.
  return i <= 0 ? 1 : i;
}

// base + floor(q) as an interval index when that is a finite number within the
// integer range; otherwise the bisection of lo..hi.
inline std::int64_t guess_or_bisect(std::int64_t base, double q, std::int64_t lo, std::int64_t hi) {
  // Keeps the floor within the range of std::int64_t before the cast. A non-finite q, such as 0/0
  // from equal end nodes, falls back to bisection.
  constexpr double limit = 1.0e15;
  if (std::isfinite(q)) {
    const double g = std::floor(q);
    if (g > -limit && g < limit) return base + static_cast<std::int64_t>(g);
  }
  return (lo + hi) / 2;
}

}  // namespace

void tarn_pp_init_spline(std::span<const double> x, std::span<const double> y, std::span<double> d2y) {
  const std::size_t n = x.size();
  if (y.size() < n || d2y.size() < n) return;
  for (double& v : d2y) v = 0.0;
  if (n <= 2) return;
  // Holds the elimination factors of the tridiagonal system. u[0] = 0 makes the first pivot p
  // exactly 1.
  std::vector<double> u(n, 0.0);
  // 0-based here: node i + 1, counted from 1 as in the header, is x[i].
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double h_l = x[i] - x[i - 1];
    const double h_r = x[i + 1] - x[i];
    const double D = x[i + 1] - x[i - 1];
    const double d = ((y[i + 1] - y[i]) / h_r - (y[i] - y[i - 1]) / h_l) / D;
    // sigma + rho = 1/2, so the system is the usual natural-spline system with every row halved.
    const double sigma = h_l / (2.0 * D);
    const double rho = h_r / (2.0 * D);
    const double p = u[i - 1] * sigma + 1.0;
    u[i] = -(rho / p);
    // Until the back substitution, d2y holds the forward-substituted right-hand side.
    d2y[i] = (3.0 * d - sigma * d2y[i - 1]) / p;
  }
  // Back substitution from the last interior node, starting from d2y[n-1] = 0. The condition k >=
  // 1 ends the loop before the unsigned k would wrap.
  for (std::size_t k = n - 2; k >= 1; --k) d2y[k] = u[k] * d2y[k + 1] + d2y[k];
}

std::int32_t tarn_pp_seek_index(std::span<const double> x, double xp) {
  const auto n = static_cast<std::int64_t>(x.size());
  if (n < 2) return -1;
  // Multiplying by s lets a decreasing table be searched with the same comparisons as an
  // increasing one.
  const double s = (at(x, n) - at(x, 1) >= 0.0) ? 1.0 : -1.0;
  if (s * at(x, 1) > s * xp || s * xp > s * at(x, n)) return 0;

  auto clamp_index = [n](std::int64_t i) { return i < 1 ? 1 : (i > n - 1 ? n - 1 : i); };

  std::int64_t lo = 1, hi = n;
  std::int64_t i =
      clamp_index(guess_or_bisect(1, static_cast<double>(n - 1) * (xp - at(x, 1)) / (at(x, n) - at(x, 1)), lo, hi));
  std::int64_t k = 0;
  std::int64_t steps = 0;
  while (true) {
    if (s * at(x, i) <= s * xp && s * xp <= s * at(x, i + 1)) return static_cast<std::int32_t>(i);
    // k counts net moves in one direction. Two in a row without a hit switch to one bisection
    // step, which bounds the slow cases of interpolation search.
    if (k > 1 || k < -1) {
      i = (lo + hi) / 2;
      k = 0;
    }
    if (s * xp > s * at(x, i + 1)) {
      lo = i + 1;
      i = guess_or_bisect(lo, static_cast<double>(hi - lo) * (xp - at(x, lo)) / (at(x, hi) - at(x, lo)), lo, hi);
      k = k + 1;
    } else if (s * xp < s * at(x, i)) {
      hi = i;
      // q is negative here, so the guess lies below hi.
      i = guess_or_bisect(hi, static_cast<double>(lo - hi) * (xp - at(x, hi)) / (at(x, lo) - at(x, hi)), lo, hi);
      k = k - 1;
    }
    steps = steps + 1;
    // Also ends the loop for a NaN point, where no comparison succeeds.
    if (steps > n) return -1;
    i = clamp_index(i);
  }
}

void tarn_pp_interpol_spline(std::span<const double> x, std::span<const double> y, std::span<const double> d2y,
                             double xp, double& yp, double* dyp, double* d2yp) {
  const std::size_t n = x.size();
  if (n < 2 || y.size() < n || d2y.size() < n) {
    yp = quiet_nan;
    if (dyp != nullptr) *dyp = quiet_nan;
    if (d2yp != nullptr) *d2yp = quiet_nan;
    return;
  }
  const double xc = clamp_to_range(x, xp);
  const std::int64_t i = interval_for(x, xc);
  const double h = at(x, i + 1) - at(x, i);
  const double t = xc - at(x, i);
  // Cubic in t = xc - x(i): c3 and c2 come from the end second derivatives, and c1 makes the cubic
  // reach y(i+1) at t = h.
  const double c3 = (at(d2y, i + 1) - at(d2y, i)) / (h * 6.0);
  const double c2 = 0.5 * at(d2y, i);
  const double c1 = (at(y, i + 1) - at(y, i)) / h - (h * c3 + c2) * h;
  const double v = ((c3 * t + c2) * t + c1) * t + at(y, i);
  const double g = (3.0 * t * c3 + 2.0 * c2) * t + c1;
  // Inside the range xp equals xc and yp is the cubic. Outside it, the line continues with slope
  // g.
  yp = v + (xp - xc) * g;
  if (dyp != nullptr) *dyp = g;
  // Taken at xc, so outside the range this is the value at the end node.
  if (d2yp != nullptr) *d2yp = 6.0 * t * c3 + 2.0 * c2;
}

void tarn_pp_basic_splines(std::span<const double> xp, std::span<const double> x, FArray<double, 2>& S) {
  const std::size_t m = xp.size(), n = x.size();
  if (S.extent(1) != static_cast<std::int64_t>(m) || S.extent(2) != static_cast<std::int64_t>(n)) return;
  std::vector<double> s(n, 0.0), d2s(n, 0.0);
  double* out = S.data();
  for (std::size_t j = 0; j < n; ++j) {
    // With y a unit vector, the spline's linearity in y makes column j hold the weight of y(j).
    s[j] = 1.0;
    tarn_pp_init_spline(x, s, d2s);
    // Column-major storage: element (k+1, j+1) lies at k + j*m.
    for (std::size_t k = 0; k < m; ++k) tarn_pp_interpol_spline(x, s, d2s, xp[k], out[k + j * m]);
    s[j] = 0.0;
  }
}

void tarn_pp_interpol_scl(std::span<const double> x, double xp, std::span<const double> y, double& yp,
                          std::optional<bool> clamp) {
  const std::size_t n = x.size();
  if (n < 2 || y.size() < n) {
    yp = quiet_nan;
    return;
  }
  const double xc = clamp_to_range(x, xp);
  const std::int64_t i = interval_for(x, xc);
  // At a clamped end node, the end segment gives that node's value.
  const double p = clamp.value_or(false) ? xc : xp;
  yp = (p - at(x, i)) * ((at(y, i + 1) - at(y, i)) / (at(x, i + 1) - at(x, i))) + at(y, i);
}

void tarn_pp_interpol_arr(std::span<const double> x, std::span<const double> xp, std::span<const double> y,
                          std::span<double> yp, std::optional<bool> clamp) {
  const std::size_t n = x.size();
  const std::size_t m = xp.size() < yp.size() ? xp.size() : yp.size();
  const bool use_clamp = clamp.value_or(false);
  for (std::size_t k = 0; k < m; ++k) {
    // Checked inside the loop so that every one of the m outputs becomes NaN.
    if (n < 2 || y.size() < n) {
      yp[k] = quiet_nan;
      continue;
    }
    const double xc = clamp_to_range(x, xp[k]);
    const std::int64_t i = interval_for(x, xc);
    const double p = use_clamp ? xc : xp[k];
    yp[k] = ((p - at(x, i)) / (at(x, i + 1) - at(x, i))) * (at(y, i + 1) - at(y, i)) + at(y, i);
  }
}

void tarn_pp_interpol_int(std::span<const double> x, double xp, std::span<const std::int32_t> iy, std::int32_t& iyp) {
  const std::size_t n = x.size();
  if (n == 0 || iy.size() < n) return;
  if (n == 1) {
    iyp = iy[0];
    return;
  }
  const double xc = clamp_to_range(x, xp);
  const std::int64_t i = interval_for(x, xc);
  const auto ii = static_cast<std::size_t>(i - 1);
  // Uses xp itself. A tie fails the strict test and takes ii + 1: for x = 0, 10 and xp = 5, it
  // picks iy[1].
  iyp = std::fabs(xp - x[ii + 1]) > std::fabs(xp - x[ii]) ? iy[ii] : iy[ii + 1];
}

}  // namespace tarn
