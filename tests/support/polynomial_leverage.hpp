// Leverage of a least-squares polynomial fit, worked out apart from the fit
// routines: the powers of 2x - 1 are orthonormalised over the abscissae
// (Gram-Schmidt, twice, in long double) and h_j is the sum of the squares of
// the orthonormal polynomials at x_j. Changing the observation at x_j by d
// moves the fitted value there by h_j d, so the residual there changes by
// (1 - h_j) d.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace test_support {

inline double polynomial_leverage(std::span<const double> x, std::size_t j, int degree) {
  const std::size_t n = x.size();
  std::vector<std::vector<long double>> q;
  long double h = 0.0L;
  for (int k = 0; k <= degree; ++k) {
    std::vector<long double> p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = std::pow(2.0L * x[i] - 1.0L, k);
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& b : q) {
        long double d = 0.0L;
        for (std::size_t i = 0; i < n; ++i) d += p[i] * b[i];
        for (std::size_t i = 0; i < n; ++i) p[i] -= d * b[i];
      }
    }
    long double norm2 = 0.0L;
    for (std::size_t i = 0; i < n; ++i) norm2 += p[i] * p[i];
    const long double s = std::sqrt(norm2);
    for (std::size_t i = 0; i < n; ++i) p[i] /= s;
    h += p[j] * p[j];
    q.push_back(std::move(p));
  }
  return static_cast<double>(h);
}

}  // namespace test_support
