// Natural cubic splines continued linearly outside their nodes, the interval
// search over monotone tables, and piecewise-linear and nearest-value
// interpolation.
//
// Conventions:
// - Node abscissae x are strictly monotone, increasing or decreasing, n =
//   x.size() >= 2 (one node suffices for tarn_pp_interpol_int). Values y, iy and
//   second derivatives d2y belong to the nodes and have (at least) n elements.
// - Spans are 0-based in C++: node i (1..n) is x[i - 1]. Interval i (1..n-1)
//   lies between nodes i and i + 1; tarn_pp_seek_index returns that 1-based i.
// - The triple x, y, d2y (d2y from tarn_pp_init_spline) describes one spline.
// - No routine keeps state, allocates in the search or evaluation, or reports.
// Fails: never reports; too few nodes or short operands give NaN or leave outputs unchanged, a failed search -1.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "tarn_utils/arrays/farray.hpp"

namespace tarn {

// Second derivatives d2y of the natural cubic spline through (x, y), with
// d2y(1) = d2y(n) = 0. d2y is zeroed over its whole length first; with n <= 2
// all are zero. y or d2y shorter than x: d2y is left unchanged.
void tarn_pp_init_spline(std::span<const double> x, std::span<const double> y, std::span<double> d2y);

// 1-based interval i (1..n-1) with x(i) <= xp <= x(i+1) (in the direction of
// the nodes), 0 when xp lies outside the range of the nodes, -1 when the
// search fails (a NaN point, nodes that are not monotone, fewer than 2 nodes).
// At most n + 1 containment tests.
std::int32_t tarn_pp_seek_index(std::span<const double> x, double xp);

// Value yp of the spline (x, y, d2y) at xp; optional first derivative *dyp and
// second derivative *d2yp. Outside the range of the nodes the spline is
// continued as a straight line with the slope at the nearest end node.
void tarn_pp_interpol_spline(std::span<const double> x, std::span<const double> y, std::span<const double> d2y,
                             double xp, double& yp, double* dyp = nullptr, double* d2yp = nullptr);

// Cardinal splines: S(k, j) is the weight of y(j) in the natural spline through
// the nodes x at the point xp(k). S must already be xp.size() x x.size(), else
// it is left unchanged.
void tarn_pp_basic_splines(std::span<const double> xp, std::span<const double> x, FArray<double, 2>& S);

// Linear interpolation at one point (slope first). Outside the range the end
// segment is extrapolated, or the end value taken when clamp is true.
void tarn_pp_interpol_scl(std::span<const double> x, double xp, std::span<const double> y, double& yp,
                          std::optional<bool> clamp = std::nullopt);

// Linear interpolation at the points xp into yp[0..xp.size()-1] (fraction
// first). yp shorter than xp: only the first yp.size() points are computed.
void tarn_pp_interpol_arr(std::span<const double> x, std::span<const double> xp, std::span<const double> y,
                          std::span<double> yp, std::optional<bool> clamp = std::nullopt);

// Nearest-node value of an integer table (the higher index on a tie).
void tarn_pp_interpol_int(std::span<const double> x, double xp, std::span<const std::int32_t> iy, std::int32_t& iyp);

// The three members under the family name.
inline void tarn_pp_interpol(std::span<const double> x, double xp, std::span<const double> y, double& yp,
                             std::optional<bool> clamp = std::nullopt) {
  tarn_pp_interpol_scl(x, xp, y, yp, clamp);
}
inline void tarn_pp_interpol(std::span<const double> x, std::span<const double> xp, std::span<const double> y,
                             std::span<double> yp, std::optional<bool> clamp = std::nullopt) {
  tarn_pp_interpol_arr(x, xp, y, yp, clamp);
}
inline void tarn_pp_interpol(std::span<const double> x, double xp, std::span<const std::int32_t> iy,
                             std::int32_t& iyp) {
  tarn_pp_interpol_int(x, xp, iy, iyp);
}

}  // namespace tarn
