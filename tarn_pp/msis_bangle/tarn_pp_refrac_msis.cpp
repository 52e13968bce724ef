// Refractivity climatology: spherical-harmonic synthesis of the profile
// parameters at one point and the height model of the refractivity.
#include "tarn_pp/msis_bangle/tarn_pp_refrac_msis.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_pp/msis_bangle/tarn_pp_read_msis.hpp"
#include "tarn_utils/common/data_files.hpp"

namespace tarn::refrac_msis {

namespace {

// Degrees to radians as the climatology's coefficients were fitted with
// (tools/msis_coeff uses the same factor): pi/180 cut to ten decimals, 2e-11
// below tarn::deg2rad. It is kept apart from tarn::deg2rad so that the series
// is evaluated at the angles it was fitted at.
constexpr double climatology_deg2rad = 0.0174532925;

// Quantities of the point, shared by the series and the height model.
struct Point {
  double cos_theta, sin_theta, cos_lambda, sin_lambda;
};

// Clenshaw summation of sum_l A0(l+1) P_l(cos t) + sum_l (A1(l) cos l + B1(l) sin l) P_l^1(cos t),
// with unnormalised associated Legendre functions without the Condon-Shortley sign.
// a0, a1, b1 point at the first coefficient of each series; L terms of order 1.
// Clenshaw's backward recurrence (C. W. Clenshaw, 1955, A note on the summation
// of Chebyshev series, Mathematical Tables and Other Aids to Computation 9,
// 118-120) over the Legendre recurrences (l + 1) P_(l+1) = (2l + 1) x P_l - l P_(l-1)
// and l P^1_(l+1) = (2l + 1) x P^1_l - (l + 1) P^1_(l-1), x = cos t.
double spheric(const Point& pt, std::size_t L, const double* a0, const double* a1, const double* b1) {
  double p1 = 0.0, p2 = 0.0;  // p(l+1), p(l+2)
  double q1 = 0.0, q2 = 0.0;
  for (std::size_t l = L; l >= 1; --l) {
    const double dl = static_cast<double>(l);
    const double n10x = ((2.0 * dl + 1.0) / (dl + 1.0)) * pt.cos_theta;
    const double n20 = (dl + 1.0) / (dl + 2.0);
    const double n11x = ((2.0 * dl + 1.0) / dl) * pt.cos_theta;
    const double n21 = (dl + 2.0) / (dl + 1.0);
    const double p = (n10x * p1 - p2 * n20) + a0[l];
    const double q = ((n11x * q1 - q2 * n21) + a1[l - 1] * pt.cos_lambda) + b1[l - 1] * pt.sin_lambda;
    p2 = p1;
    p1 = p;
    q2 = q1;
    q1 = q;
  }
  // p1 = p(1), p2 = p(2), q1 = q(1) (all 0 when L = 0).
  return ((pt.cos_theta * p1 + pt.sin_theta * q1) + (-0.5) * p2) + a0[0];
}

// Refractivity at one height h (m) with Chebyshev coefficients c (K of them),
// the Chebyshev series c[0]/2 + sum_j c[j] T_j(x) summed by Clenshaw's
// recurrence.
double calc_refrac(double h, const std::vector<double>& c, double a, double b, double d) {
  const double z = h / 1000.0;
  const double u = z < 0.0 ? std::tanh(z) / 100.0 : z / 100.0;
  const double x = 1.0 - 2.0 * std::exp(-u);
  const std::size_t K = c.size();
  double s;
  if (K >= 2) {
    double y1 = 0.0, y2 = 0.0;  // y(j+1), y(j+2)
    for (std::size_t j = K; j >= 2; --j) {
      const double y = (2.0 * x * y1 - y2) + c[j - 1];
      y2 = y1;
      y1 = y;
    }
    // y1 = y(2), y2 = y(3)
    s = (x * y1 - y2) + 0.5 * c[0];
  } else {
    s = 0.5 * c[0];
  }
  const double g = u / 100.0;
  const double hs = std::exp(-(g * g)) * s + (u * a + b);
  return (1.0e6 * d) * std::exp(-z / hs);
}

}  // namespace

std::optional<std::string> load(std::string_view file, std::int32_t month) {
  if (msis_read) return std::nullopt;
  std::optional<std::string> used;
  if (!data_file_exists(file)) used = find_data_file("MSIS_coeff.nc");
  const std::string_view name = used ? std::string_view(*used) : file;
  tarn_pp_read_msis_ref(name, month, coeff);
  msis_read = true;
  return used;
}

void evaluate(double lat, double lon, std::span<const double> alt, std::span<double> refrac,
              std::optional<std::span<double>> grad) {
  const std::size_t L = static_cast<std::size_t>(coeff.Aa1.size());
  const std::size_t K = static_cast<std::size_t>(coeff.Ac0.extent(2));
  const std::size_t Z = static_cast<std::size_t>(coeff.Ac0.extent(1));
  const std::size_t n = alt.size();
  // A set that breaks the layout (never delivered by the reader), or outputs
  // shorter than the heights, give no numbers.
  if (K == 0 || Z != L + 1 || coeff.Ac1.size() != static_cast<std::int64_t>(L * K) ||
      coeff.Bc1.size() != coeff.Ac1.size() || coeff.Aa0.size() != coeff.Ac0.extent(1) ||
      coeff.Ab0.size() != coeff.Aa0.size() || coeff.Ad0.size() != coeff.Aa0.size() ||
      coeff.Ba1.size() != coeff.Aa1.size() || coeff.Ab1.size() != coeff.Aa1.size() ||
      coeff.Bb1.size() != coeff.Aa1.size() || coeff.Ad1.size() != coeff.Aa1.size() ||
      coeff.Bd1.size() != coeff.Aa1.size() || refrac.size() < n || (grad && grad->size() < n)) {
    // Outputs shorter than the heights are not written beyond their ends.
    std::fill_n(refrac.begin(), std::min(n, refrac.size()), pp_missing_value);
    if (grad) std::fill_n(grad->begin(), std::min(n, grad->size()), pp_missing_value);
    return;
  }

  const double lambda = lon * climatology_deg2rad;
  const double theta = (90.0 - lat) * climatology_deg2rad;
  Point pt{};
  pt.sin_lambda = std::sin(lambda);
  pt.cos_lambda = std::cos(lambda);
  pt.sin_theta = std::sin(theta);
  pt.cos_theta = std::cos(theta);

  std::vector<double> c(K);
  for (std::size_t k = 0; k < K; ++k)
    c[k] = spheric(pt, L, coeff.Ac0.data() + k * Z, coeff.Ac1.data() + k * L, coeff.Bc1.data() + k * L);
  const double a = spheric(pt, L, coeff.Aa0.data(), coeff.Aa1.data(), coeff.Ba1.data());
  const double b = spheric(pt, L, coeff.Ab0.data(), coeff.Ab1.data(), coeff.Bb1.data());
  const double d = spheric(pt, L, coeff.Ad0.data(), coeff.Ad1.data(), coeff.Bd1.data());

  for (std::size_t i = 0; i < n; ++i) refrac[i] = calc_refrac(alt[i], c, a, b, d);
  if (grad) {
    std::span<double> gr = *grad;
    for (std::size_t i = 0; i < n; ++i) {
      const double high = calc_refrac(alt[i] + 10.0, c, a, b, d);
      const double low = calc_refrac(alt[i] - 10.0, c, a, b, d);
      gr[i] = (high - low) / 20.0;
    }
  }
}

}  // namespace tarn::refrac_msis
