// A synthetic occultation and its excess phase worked out independently of
// the model-phase code: satellites on circular coplanar orbits, a spherically
// symmetric atmosphere with the climatology's moist refractivity on a 10 m
// grid (ln N linear within each 10 m layer), bending angles by direct
// numerical integration of the Abel integral, and for every sample the exact
// ray between the two satellites and its excess phase
//   S = a (theta - acos(a/rL) - acos(a/rG)) + sqrt(rL^2 - a^2) + sqrt(rG^2 - a^2)
//       + integral_a^inf alpha(a') da' - |rL - rG|,
// which is stationary in the impact parameter a at the ray.
//
// The model phase converts the ray Doppler divided by (c - vG.eG) but the
// straight-line Doppler without that divisor, which adds
//   (vL.eL - vG.eG) (vG.eG) / (c - vG.eG)
// to the exact rate dS/dt = vL.eL - vG.eG - (vL - vG).u. `drift` holds its
// time integral (trapezoid rule over the samples).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tarn_pp/msis_bangle/tarn_pp_refrac_msis.hpp"
#include "tarn_pp/msis_bangle/tarn_pp_tdry.hpp"
#include "tarn_utils/arrays/farray.hpp"
#include "tarn_utils/common/fixed_text.hpp"

namespace refocc {

struct V {
  double x = 0, y = 0, z = 0;
};
inline V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V operator*(double s, V a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double len(V a) { return std::sqrt(dot(a, a)); }
inline V unit(V a) { return (1.0 / len(a)) * a; }

inline constexpr double c_light = 299792458.0;
inline constexpr double gm = 3.986004418e14;

// LEO and GNSS satellite on circular orbits in the plane z = centre.z about
// `centre`, moving in opposite senses (a setting occultation: the angle
// between them grows and the straight line sinks).
struct Orbits {
  double rl = 6371e3 + 800e3, rg = 6371e3 + 20200e3;
  double wl = std::sqrt(gm / (rl * rl * rl)), wg = std::sqrt(gm / (rg * rg * rg));
  double delta0 = 0.0;  // angle between the satellites at t = 0
  V centre{12000.0, -8000.0, 5000.0};
  double phi_l(double t) const { return wl * t; }
  double phi_g(double t) const { return -delta0 - wg * t; }
  V leo(double t) const { return centre + V{rl * std::cos(phi_l(t)), rl * std::sin(phi_l(t)), 0.0}; }
  V gns(double t) const { return centre + V{rg * std::cos(phi_g(t)), rg * std::sin(phi_g(t)), 0.0}; }
  V vleo(double t) const { return V{-rl * wl * std::sin(phi_l(t)), rl * wl * std::cos(phi_l(t)), 0.0}; }
  V vgns(double t) const { return V{rg * wg * std::sin(phi_g(t)), -rg * wg * std::cos(phi_g(t)), 0.0}; }
  // Radius of the straight line's tangent point for an angle d between the satellites.
  double tangent_radius(double d) const {
    return rl * rg * std::sin(d) / std::sqrt(rl * rl + rg * rg - 2.0 * rl * rg * std::cos(d));
  }
  // Angle at which the straight line has tangent radius r (bisection).
  double angle_for_radius(double r) const {
    double lo = 1.0, hi = 3.1;  // line above the Earth .. almost opposite
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      (tangent_radius(mid) > r ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  }
};

// Sample times and positions of a setting occultation whose straight-line
// tangent heights (above radius roc) run from h_top down to h_bottom.
struct Occultation {
  Orbits orb;
  double roc = 6371e3;
  V atm_centre = orb.centre;  // centre of the atmosphere's spherical symmetry
  std::vector<double> time;
  tarn::PositionArray r_leo, r_gns;
};

inline Occultation make_occultation(double roc, double h_top, double h_bottom, double rate, double t0 = 1000.0) {
  Occultation o;
  o.roc = roc;
  o.atm_centre = o.orb.centre;
  const double d_top = o.orb.angle_for_radius(roc + h_top);
  const double d_bot = o.orb.angle_for_radius(roc + h_bottom);
  const double wrel = o.orb.wl + o.orb.wg;
  o.orb.delta0 = d_top - wrel * t0;  // angle d_top at t0
  const double t1 = t0 + (d_bot - d_top) / wrel;
  const auto n = static_cast<std::int32_t>(std::floor((t1 - t0) * rate)) + 1;
  o.r_leo.allocate({n, 3});
  o.r_gns.allocate({n, 3});
  for (std::int32_t i = 1; i <= n; ++i) {
    const double t = t0 + (i - 1) / rate;
    o.time.push_back(t);
    const V l = o.orb.leo(t), g = o.orb.gns(t);
    o.r_leo(i, 1) = l.x, o.r_leo(i, 2) = l.y, o.r_leo(i, 3) = l.z;
    o.r_gns(i, 1) = g.x, o.r_gns(i, 2) = g.y, o.r_gns(i, 3) = g.z;
  }
  return o;
}

// The moist refractivity of the climatology on a 10 m grid from 0 to `top`:
// dry N from the climatology, temperature and pressure from the hydrostatic
// integration, saturation vapour pressure below 15 km.
class Atmosphere {
 public:
  static constexpr double dz = 10.0;
  Atmosphere(const std::string& file, std::int32_t month, double lat, double lon, double roc, double top) : roc_(roc) {
    const auto m = static_cast<std::size_t>(top / dz) + 1;
    std::vector<double> alt(m), n(m), q(m, 0.0), t(m), p(m);
    for (std::size_t i = 0; i < m; ++i) alt[i] = dz * static_cast<double>(i);
    tarn::FixedText<80> name(file);
    tarn::tarn_pp_refrac_msis(name, month, lat, lon, alt, n);
    tarn::tarn_pp_tdry(lat, alt, n, q, t, p);
    const double eps = 287.05 / 461.51;
    lnn_.resize(m);
    for (std::size_t i = 0; i < m; ++i) {
      double e = 0.0;
      if (alt[i] < 15000.0) {
        // Saturation over water (Pa); with q = eps es / (P - (1 - eps) es) the
        // vapour pressure q P / (eps + (1 - eps) q) is es itself.
        e = 549.9 * std::exp(17.27 * (t[i] - 273.16) / ((t[i] - 273.16) + 237.3));
        (void)eps;
      }
      lnn_[i] = std::log(0.776 * p[i] / t[i] + 3730.0 * e / (t[i] * t[i]));
    }
  }
  double roc() const { return roc_; }
  double top_radius() const { return roc_ + dz * static_cast<double>(lnn_.size() - 1); }
  // Refractivity and d ln N / dr at radius r (ln N linear within each layer).
  void at(double r, double& refrac, double& dlnn) const {
    double h = r - roc_;
    const double hmax = dz * static_cast<double>(lnn_.size() - 1);
    h = std::clamp(h, 0.0, hmax);
    std::size_t k = static_cast<std::size_t>(h / dz);
    if (k >= lnn_.size() - 1) k = lnn_.size() - 2;
    dlnn = (lnn_[k + 1] - lnn_[k]) / dz;
    refrac = std::exp(lnn_[k] + dlnn * (h - dz * static_cast<double>(k)));
  }
  double n_minus_1(double r) const {
    double nn, g;
    at(r, nn, g);
    return 1e-6 * nn;
  }
  double refrac_at_ground() const { return std::exp(lnn_[0]); }

 private:
  double roc_;
  std::vector<double> lnn_;
};

// Bending angle alpha(a) = -2a int_{r_t}^{top} (n'/n) / sqrt(n^2 r^2 - a^2) dr by
// Gauss-Legendre quadrature in s = sqrt(r - r_t), tabulated every `da` metres
// of impact parameter from the ray grazing the ground upward; alpha and its
// integral from a to the top interpolated by 4-point Lagrange cubics.
class Bending {
 public:
  Bending(const Atmosphere& atm, double span, double da = 50.0) : atm_(atm), da_(da) {
    a0_ = (1.0 + atm.n_minus_1(atm.roc())) * atm.roc();
    const auto m = static_cast<std::size_t>(span / da) + 4;
    alpha_.resize(m);
    for (std::size_t j = 0; j < m; ++j) alpha_[j] = integrate(a0_ + da * static_cast<double>(j));
    // Integral from node j to the last node, interval by interval (Gauss on the cubic).
    tail_.assign(m, 0.0);
    for (std::size_t j = m - 1; j-- > 0;) tail_[j] = tail_[j + 1] + partial(a0_ + da * static_cast<double>(j), 1.0);
  }
  double ground_impact() const { return a0_; }
  double top_impact() const { return a0_ + da_ * static_cast<double>(alpha_.size() - 1); }
  double alpha(double a) const {
    const double u = (a - a0_) / da_;
    const auto k = std::clamp(static_cast<std::ptrdiff_t>(std::floor(u)), std::ptrdiff_t{1},
                              static_cast<std::ptrdiff_t>(alpha_.size()) - 3);
    const double x = u - static_cast<double>(k);  // in [0, 1] between nodes k and k + 1
    const double y0 = alpha_[static_cast<std::size_t>(k - 1)], y1 = alpha_[static_cast<std::size_t>(k)];
    const double y2 = alpha_[static_cast<std::size_t>(k + 1)], y3 = alpha_[static_cast<std::size_t>(k + 2)];
    return -x * (x - 1) * (x - 2) / 6 * y0 + (x + 1) * (x - 1) * (x - 2) / 2 * y1 - (x + 1) * x * (x - 2) / 2 * y2 +
           (x + 1) * x * (x - 1) / 6 * y3;
  }
  // Integral of alpha from a to the top of the table.
  double tail(double a) const {
    const double u = (a - a0_) / da_;
    const auto j = static_cast<std::size_t>(std::clamp(std::floor(u), 0.0, static_cast<double>(alpha_.size() - 2)));
    const double node = a0_ + da_ * static_cast<double>(j);
    return tail_[j] - partial(node, (a - node) / da_);
  }

 private:
  // Integral of the interpolated alpha from `from` over f * da (Gauss, 8 points).
  double partial(double from, double f) const {
    static constexpr std::array<double, 4> xg{0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                              0.9602898564975363};
    static constexpr std::array<double, 4> wg{0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                              0.1012285362903763};
    const double h = f * da_;
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
      sum += wg[static_cast<std::size_t>(k)] * (alpha(from + 0.5 * h * (1 + xg[static_cast<std::size_t>(k)])) +
                                                alpha(from + 0.5 * h * (1 - xg[static_cast<std::size_t>(k)])));
    }
    return 0.5 * h * sum;
  }
  // Radius of the tangent point of the ray with impact parameter a: n(r) r = a.
  double tangent_radius(double a) const {
    double r = a / (1.0 + atm_.n_minus_1(a));
    for (int i = 0; i < 50; ++i) {
      double nn, g;
      atm_.at(r, nn, g);
      const double n = 1.0 + 1e-6 * nn;
      const double f = n * r - a;
      const double df = n + r * 1e-6 * nn * g;
      const double step = f / df;
      r -= step;
      if (std::abs(step) < 1e-9) break;
    }
    return r;
  }
  double integrate(double a) const {
    static constexpr std::array<double, 4> xg{0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                              0.9602898564975363};
    static constexpr std::array<double, 4> wg{0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                              0.1012285362903763};
    const double rt = tangent_radius(a);
    const double smax = std::sqrt(atm_.top_radius() - rt);
    const int panels = 400;
    const double hs = smax / panels;
    double sum = 0.0;
    auto f = [&](double s) {
      const double r = rt + s * s;
      double nn, g;
      atm_.at(r, nn, g);
      const double n = 1.0 + 1e-6 * nn;
      const double dn = 1e-6 * nn * g;
      const double nr = n * r;
      return (dn / n) * 2.0 * s / std::sqrt((nr - a) * (nr + a));
    };
    for (int p = 0; p < panels; ++p) {
      const double mid = (p + 0.5) * hs;
      double part = 0.0;
      for (int k = 0; k < 4; ++k) {
        part += wg[static_cast<std::size_t>(k)] * (f(mid + 0.5 * hs * xg[static_cast<std::size_t>(k)]) +
                                                   f(mid - 0.5 * hs * xg[static_cast<std::size_t>(k)]));
      }
      sum += 0.5 * hs * part;
    }
    return -2.0 * a * sum;
  }
  const Atmosphere& atm_;
  double da_;
  double a0_ = 0.0;
  std::vector<double> alpha_, tail_;
};

// The exact ray of every sample: its impact parameter, excess phase S, and the
// drift added by the Doppler convention, integrated over time from sample 1.
struct Rays {
  std::vector<double> impact, excess, drift;
  std::vector<char> above_ground;
};

inline Rays exact_rays(const Occultation& o, const Bending& bend) {
  Rays out;
  const std::size_t n = o.time.size();
  std::vector<double> drift_rate(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = o.time[i];
    const V l = o.orb.leo(t) - o.atm_centre, g = o.orb.gns(t) - o.atm_centre;
    const V vl = o.orb.vleo(t), vg = o.orb.vgns(t);
    const double rl = len(l), rg = len(g);
    const double theta = std::atan2(len(cross(g, l)), dot(g, l));
    auto mismatch = [&](double a) { return theta - std::acos(a / rl) - std::acos(a / rg) - bend.alpha(a); };
    double lo = bend.ground_impact(), hi = bend.top_impact();
    const bool grounded = mismatch(lo) > 0.0;  // even the ray grazing the ground needs less bending
    if (grounded) lo -= 200e3;
    for (int k = 0; k < 100; ++k) {
      const double mid = 0.5 * (lo + hi);
      (mismatch(mid) > 0.0 ? hi : lo) = mid;
    }
    const double a = 0.5 * (lo + hi);
    out.impact.push_back(a);
    out.above_ground.push_back(static_cast<char>(!grounded));
    const double s = a * (theta - std::acos(a / rl) - std::acos(a / rg)) + std::sqrt(rl * rl - a * a) +
                     std::sqrt(rg * rg - a * a) + bend.tail(std::max(a, bend.ground_impact())) - len(l - g);
    out.excess.push_back(s);
    // Ray directions: leaving the GNSS satellite and arriving at the LEO.
    const V gh = unit(g), lh = unit(l);
    const V wgv = unit(l - dot(l, gh) * gh), wlv = unit(g - dot(g, lh) * lh);
    const double bg = std::asin(a / rg), bl = std::asin(a / rl);
    const V eg = -std::cos(bg) * gh + std::sin(bg) * wgv;
    const V el = std::cos(bl) * lh - std::sin(bl) * wlv;
    drift_rate[i] = (dot(vl, el) - dot(vg, eg)) * dot(vg, eg) / (c_light - dot(vg, eg));
  }
  out.drift.assign(n, 0.0);
  for (std::size_t i = 1; i < n; ++i) {
    out.drift[i] = out.drift[i - 1] + 0.5 * (drift_rate[i] + drift_rate[i - 1]) * (o.time[i] - o.time[i - 1]);
  }
  return out;
}

}  // namespace refocc
