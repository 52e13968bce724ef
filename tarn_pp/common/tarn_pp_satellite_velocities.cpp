// Orbit smoothing by polynomials of degree 5 in normalised time.
#include "tarn_pp/common/tarn_pp_satellite_velocities.hpp"

#include <cstddef>
#include <vector>

#include "tarn_pp/common/tarn_pp_utils.hpp"

namespace tarn {

namespace {

constexpr std::int32_t n_coef = 6;  // degree 5

void ensure_shape(FArray<double, 2>& a, std::int64_t rows, std::int64_t cols) {
  if (a.allocated() && a.lbound(1) == 1 && a.lbound(2) == 1 && a.extent(1) == rows && a.extent(2) == cols) return;
  a.allocate({static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols)}, 0.0);
}

}  // namespace

void tarn_pp_satellite_velocities(std::span<const double> time, const PositionArray& r_leo,
                                  const PositionArray& r_gns, FArray<double, 2>& xleo, FArray<double, 2>& vleo,
                                  FArray<double, 2>& xgns, FArray<double, 2>& vgns, FArray<double, 2>* coef_leo,
                                  FArray<double, 2>* coef_gns) {
  const auto n = static_cast<std::int64_t>(time.size());
  ensure_shape(xleo, n, 3);
  ensure_shape(vleo, n, 3);
  ensure_shape(xgns, n, 3);
  ensure_shape(vgns, n, 3);
  if (n < 1 || r_leo.extent(1) < n || r_leo.extent(2) < 3 || r_gns.extent(1) < n || r_gns.extent(2) < 3) return;
  const auto nn = static_cast<std::size_t>(n);

  // Steps 1-2: normalised times and the power basis.
  const double span = time[nn - 1] - time[0];
  std::vector<double> t_norm(nn);
  for (std::size_t i = 0; i < nn; ++i) t_norm[i] = (time[i] - time[0]) / span;
  FArray<double, 2> kv;
  kv.allocate({static_cast<std::int32_t>(n), n_coef}, 0.0);
  tarn_pp_init_polynomial(t_norm, kv);

  // Steps 3-4: regression per coordinate and satellite, then one refinement pass each.
  FArray<double, 2> cl({n_coef, 3}, 0.0), cg({n_coef, 3}, 0.0);
  for (int k = 1; k <= 3; ++k) {
    tarn_pp_regression(kv, matrix_column(r_leo, k).first(nn), matrix_column(cl, k));
    tarn_pp_regression(kv, matrix_column(r_gns, k).first(nn), matrix_column(cg, k));
  }
  for (int k = 1; k <= 3; ++k) {
    tarn_pp_residual_regression(kv, t_norm, matrix_column(r_leo, k).first(nn), matrix_column(cl, k));
    tarn_pp_residual_regression(kv, t_norm, matrix_column(r_gns, k).first(nn), matrix_column(cg, k));
  }

  // Step 5: positions and velocities at the sample times.
  for (std::int64_t i = 1; i <= n; ++i) {
    const double tau = t_norm[static_cast<std::size_t>(i - 1)];
    for (int k = 1; k <= 3; ++k) {
      tarn_pp_polynomial(matrix_column(cl, k), tau, xleo(i, k), &vleo(i, k));
      tarn_pp_polynomial(matrix_column(cg, k), tau, xgns(i, k), &vgns(i, k));
    }
    for (int k = 1; k <= 3; ++k) {
      vleo(i, k) = vleo(i, k) / span;
      vgns(i, k) = vgns(i, k) / span;
    }
  }

  // Step 6: coefficients on request.
  if (coef_leo != nullptr) {
    ensure_shape(*coef_leo, n_coef, 3);
    for (int k = 1; k <= 3; ++k)
      for (std::int32_t m = 1; m <= n_coef; ++m) (*coef_leo)(m, k) = cl(m, k);
  }
  if (coef_gns != nullptr) {
    ensure_shape(*coef_gns, n_coef, 3);
    for (int k = 1; k <= 3; ++k)
      for (std::int32_t m = 1; m <= n_coef; ++m) (*coef_gns)(m, k) = cg(m, k);
  }
}

void tarn_pp_interpolate_trajectory(std::span<const double> time, const FArray<double, 2>& coef_leo,
                                    const FArray<double, 2>& coef_gns, const Vector3& r_coc, double t,
                                    Vector3& xleo, Vector3& vleo, Vector3& xgns, Vector3& vgns, double* theta) {
  const double span = time.back() - time.front();
  const double tau = (t - time.front()) / span;
  for (std::size_t k = 0; k < 3; ++k) {
    const int col = static_cast<int>(k) + 1;
    tarn_pp_polynomial(matrix_column(coef_leo, col), tau, xleo[k], &vleo[k]);
    tarn_pp_polynomial(matrix_column(coef_gns, col), tau, xgns[k], &vgns[k]);
  }
  for (std::size_t k = 0; k < 3; ++k) {
    vleo[k] = vleo[k] / span;
    vgns[k] = vgns[k] / span;
  }
  if (theta != nullptr) *theta = vector_angle(xgns - r_coc, xleo - r_coc);
}

}  // namespace tarn
