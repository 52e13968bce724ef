// Orbit smoothing by polynomials of degree 5 in normalised time.
#include "tarn_pp/common/tarn_pp_satellite_velocities.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "tarn_pp/common/tarn_pp_utils.hpp"

namespace tarn {

namespace {

// Six coefficients per coordinate (degree 5); this is the row count of every coefficient array.
constexpr std::int32_t n_coef = 6;  // degree 5
constexpr double quiet_nan = std::numeric_limits<double>::quiet_NaN();

// Keeps the array only when it already has this shape with lower bounds 1; any other shape is
// reallocated and zero-filled.
void ensure_shape(FArray<double, 2>& a, std::int64_t rows, std::int64_t cols) {
  if (a.allocated() && a.lbound(1) == 1 && a.lbound(2) == 1 && a.extent(1) == rows && a.extent(2) == cols) return;
  a.allocate({static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols)}, 0.0);
}

void fill_all(FArray<double, 2>& a, double v) {
  const auto size = static_cast<std::size_t>(a.extent(1) * a.extent(2));
  std::fill_n(a.data(), size, v);
}

// Maps time(1) to 0 and time(n) to 1, e.g. times 100, 110, 120 s give 0, 0.5, 1; an empty span
// returns before time[n - 1] is read.
std::vector<double> normalised_times(std::span<const double> time) {
  const std::size_t n = time.size();
  std::vector<double> t_norm(n);
  if (n == 0) return t_norm;
  const double span = time[n - 1] - time[0];
  for (std::size_t i = 0; i < n; ++i) t_norm[i] = (time[i] - time[0]) / span;
  return t_norm;
}

// The n x 6 basis, filled by tarn_pp_init_polynomial from the normalised times, which the
// regression is built on once.
FArray<double, 2> power_basis(std::span<const double> t_norm) {
  FArray<double, 2> kv({static_cast<std::int32_t>(t_norm.size()), n_coef}, 0.0);
  tarn_pp_init_polynomial(t_norm, kv);
  return kv;
}

// Positions and velocities at the sample times from one satellite's
// coefficients; NaN everywhere when there are none.
void evaluate(const OrbitFit& fit, const FArray<double, 2>& coef, bool fitted, FArray<double, 2>& x,
              FArray<double, 2>& v) {
  // A satellite whose positions could not be fitted gets NaN for every sample rather than stale
  // values.
  if (!fitted) {
    fill_all(x, quiet_nan);
    fill_all(v, quiet_nan);
    return;
  }
  const std::span<const double> t_norm = fit.t_norm();
  for (std::int64_t i = 1; i <= x.extent(1); ++i) {
    const double tau = t_norm[static_cast<std::size_t>(i - 1)];
    for (int k = 1; k <= 3; ++k) tarn_pp_polynomial(matrix_column(coef, k), tau, x(i, k), &v(i, k));
    // The polynomial derivative is per unit tau; dividing by the span gives per second, e.g.
    // dP/dtau = 2400 m over 120 s is 20 m/s.
    for (int k = 1; k <= 3; ++k) v(i, k) = v(i, k) / fit.span();
  }
}

void copy_coefficients(const FArray<double, 2>& from, FArray<double, 2>* to) {
  // A null pointer means the caller did not ask for these coefficients.
  if (to == nullptr) return;
  ensure_shape(*to, n_coef, 3);
  for (int k = 1; k <= 3; ++k)
    for (std::int32_t m = 1; m <= n_coef; ++m) (*to)(m, k) = from(m, k);
}

}  // namespace

// span_ and t_norm_ are declared before regression_, so both are ready when the basis is built
// from t_norm_.
OrbitFit::OrbitFit(std::span<const double> time)
    : span_(time.empty() ? quiet_nan : time.back() - time.front()),
      t_norm_(normalised_times(time)),
      regression_(power_basis(t_norm_)) {}

bool OrbitFit::fit(const PositionArray& r, FArray<double, 2>& coef) {
  ensure_shape(coef, n_coef, 3);
  const std::size_t n = t_norm_.size();
  // Checked before any column is read, so a short array is never indexed past its end.
  if (r.extent(1) < static_cast<std::int64_t>(n) || r.extent(2) < 3) {
    fill_all(coef, quiet_nan);
    return false;
  }
  // All three coordinates get the plain regression first, then each gets one refinement pass;
  // first(n) ignores rows beyond the samples.
  for (int k = 1; k <= 3; ++k) regression_.regression(matrix_column(r, k).first(n), matrix_column(coef, k));
  for (int k = 1; k <= 3; ++k) {
    regression_.residual_regression(t_norm_, matrix_column(r, k).first(n), matrix_column(coef, k));
  }
  return true;
}

void tarn_pp_satellite_velocities(std::span<const double> time, const PositionArray& r_leo, const PositionArray& r_gns,
                                  FArray<double, 2>& xleo, FArray<double, 2>& vleo, FArray<double, 2>& xgns,
                                  FArray<double, 2>& vgns, FArray<double, 2>* coef_leo, FArray<double, 2>* coef_gns) {
  const auto n = static_cast<std::int64_t>(time.size());
  ensure_shape(xleo, n, 3);
  ensure_shape(vleo, n, 3);
  ensure_shape(xgns, n, 3);
  ensure_shape(vgns, n, 3);
  // With no samples the outputs are only shaped (0 rows) and no fit is built.
  if (n < 1) return;

  // Regression per coordinate and one refinement pass each, on one basis.
  OrbitFit fit(time);
  // Local coefficient arrays, copied out only for the pointers given.
  FArray<double, 2> cl, cg;
  const bool leo = fit.fit(r_leo, cl);
  const bool gns = fit.fit(r_gns, cg);

  evaluate(fit, cl, leo, xleo, vleo);
  evaluate(fit, cg, gns, xgns, vgns);
  copy_coefficients(cl, coef_leo);
  copy_coefficients(cg, coef_gns);
}

void tarn_pp_interpolate_trajectory(std::span<const double> time, const FArray<double, 2>& coef_leo,
                                    const FArray<double, 2>& coef_gns, const Vector3& r_coc, double t, Vector3& xleo,
                                    Vector3& vleo, Vector3& xgns, Vector3& vgns, double* theta) {
  const double span = time.back() - time.front();
  // tau is formed as in normalised_times, so the coefficients are evaluated on the scale they were
  // fitted on.
  const double tau = (t - time.front()) / span;
  auto evaluate_at = [&](const FArray<double, 2>& coef, Vector3& x, Vector3& v) {
    if (coef.extent(1) < n_coef || coef.extent(2) < 3) {
      x = Vector3{quiet_nan, quiet_nan, quiet_nan};
      v = x;
      return;
    }
    for (std::size_t k = 0; k < 3; ++k) {
      tarn_pp_polynomial(matrix_column(coef, static_cast<int>(k) + 1), tau, x[k], &v[k]);
    }
    for (std::size_t k = 0; k < 3; ++k) v[k] = v[k] / span;
  };
  evaluate_at(coef_leo, xleo, vleo);
  evaluate_at(coef_gns, xgns, vgns);
  // Angle between the two satellites as seen from the centre of curvature; NaN if either position
  // is NaN.
  if (theta != nullptr) *theta = vector_angle(xgns - r_coc, xleo - r_coc);
}

}  // namespace tarn
