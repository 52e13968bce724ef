// Dry temperature and pressure from refractivity and humidity by downward
// hydrostatic integration of ln p.
#include "tarn_pp/msis_bangle/tarn_pp_tdry.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_pp/common/tarn_pp_spline.hpp"
#include "tarn_utils/coordinates/geodesy.hpp"
#include "tarn_utils/coordinates/wgs84.hpp"
#include "tarn_utils/messages/messages.hpp"

namespace tarn {

namespace {

constexpr double k3_wet4 = 4.0 * k3_wet;     // 14920 K^2/Pa, exactly
constexpr double virt = 0.6077686814143877;  // 1/eps - 1: T_v = T (1 + virt q)
static_assert(virt == 1.0 / eps - 1.0);
constexpr double q_floor = 1e-7;

// Normal gravity: the second-order series of Clairaut's theorem (W. A.
// Heiskanen and H. Moritz, 1967, Physical Geodesy, chapter 2),
//   g_s = g_e (1 + f* sin^2 phi - f4 sin^2(2 phi) / 4),
//   f* = -f + 5m/2 + 15m^2/4 - 17fm/14,  f4 = -f^2/2 + 5fm/2,
// and its decrease with height as the inverse square of the distance from the
// centre of a sphere of radius R, chosen so that the vertical gradient at the
// surface is theirs to first order in f and m,
//   dg/dh = -(2 g_e / a) (1 + f + m - (3f - 5m/2) sin^2 phi),
// i.e. R = a (g_s / g_e) / (1 + f + m - (3f - 5m/2) sin^2 phi). The formulas
// are those of the geodetic latitude; gravitygc takes the geocentric one. Here
// a is the WGS84 semi-major axis, f = 1 / 298.257223563 and m = 0.00345 (the
// ratio of centrifugal to gravitational acceleration at the equator, rounded);
// g_e is the series' value at the equator.
constexpr double gravity_equator = 9.780584609787436;          // g_e (m/s^2)
constexpr double gravity_f_star = 0.005302777828431989;        // f*
constexpr double gravity_f4 = 2.32973223066248e-5;             // f4
constexpr double gravity_radius_base = 1.0068028106647475;     // 1 + f + m
constexpr double gravity_radius_sin2 = 0.0014334319942424407;  // 3f - 5m/2
constexpr double gravity_m = 0.00345;
static_assert(gravity_f_star ==
              -wgs84_f + 2.5 * gravity_m + 15.0 / 4.0 * gravity_m * gravity_m - 17.0 / 14.0 * wgs84_f * gravity_m);
static_assert(gravity_f4 == -0.5 * wgs84_f * wgs84_f + 2.5 * wgs84_f * gravity_m);
static_assert(gravity_radius_base == 1.0 + wgs84_f + gravity_m);
static_assert(gravity_radius_sin2 == 3.0 * wgs84_f - 2.5 * gravity_m);

// Normal gravity (m/s^2) at geocentric latitude phi (rad) and height h (m).
double gravitygc(double phi, double h) {
  const double s = std::sin(phi);
  const double s2 = std::sin(2.0 * phi);
  const double gs = gravity_equator * (1.0 + gravity_f_star * (s * s) - 0.25 * gravity_f4 * (s2 * s2));
  const double r = wgs84_a * (gs / gravity_equator) / (gravity_radius_base - gravity_radius_sin2 * (s * s));
  const double f = r / (r + h);
  return gs * (f * f);
}

// Temperature (K) from refractivity (N-units), pressure (Pa) and specific humidity.
double t_from_npq(double n, double p, double q) {
  const double a = k1_dry * p;
  return (a + std::sqrt(a * a + k3_wet4 * n * p * q / (one_minus_eps * q + eps))) / (2.0 * n);
}

// The input profile as splines, and the geocentric latitude, for d ln p/dz.
struct Profile {
  std::span<const double> alt, shum;
  std::vector<double> lnn, d2n, d2q;
  double psi = 0.0;

  void at(double z, double& ln_n, double& q) const {
    tarn_pp_interpol_spline(alt, lnn, d2n, z, ln_n);
    tarn_pp_interpol_spline(alt, shum, d2q, z, q);
    if (!(q > q_floor)) q = q_floor;
  }

  // d ln p / dz (1/m) at height z and log-pressure lp.
  double ftzp(double z, double lp) const {
    double ln_n = 0.0, q = 0.0;
    at(z, ln_n, q);
    const double t = t_from_npq(std::exp(ln_n), std::exp(lp), q);
    const double g = gravitygc(psi, z);
    return -g / (r_dry * t * (1.0 + virt * q));
  }
};

void set_missing(std::span<double> temp, std::span<double> pres, std::size_t n) {
  std::fill_n(temp.begin(), std::min(n, temp.size()), pp_missing_value);
  std::fill_n(pres.begin(), std::min(n, pres.size()), pp_missing_value);
}

void warn_missing(std::span<double> temp, std::span<double> pres, std::size_t n) {
  // Fixed text, the blank and the \n at its end included.
  message(msg_warn, "Cannot generate Tdry from non-positive refractivities \\n");
  set_missing(temp, pres, n);
}

}  // namespace

void tarn_pp_tdry(double lat, std::span<const double> alt, std::span<const double> refrac, std::span<const double> shum,
                  std::span<double> temp, std::span<double> pres, std::optional<double> ztop,
                  std::optional<double> scale_height, std::optional<double> step) {
  const std::size_t n = refrac.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (refrac[i] <= 0.0) {
      warn_missing(temp, pres, n);
      return;
    }
  }
  // A level without a refractivity (NaN or infinite) would spread through
  // the splines into every level.
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(refrac[i])) {
      // Ends like the text above, in " \n", on purpose.
      message(msg_warn, "Cannot generate Tdry from non-finite refractivities (the first at level " +
                            std::to_string(i + 1) + " of " + std::to_string(n) + ") \\n");
      set_missing(temp, pres, n);
      return;
    }
  }
  if (n < 2 || alt.size() < n || shum.size() < n || temp.size() < n || pres.size() < n) {
    set_missing(temp, pres, n);
    return;
  }

  // Heights must be strictly monotone for the splines.
  const bool up = alt[1] > alt[0];
  for (std::size_t i = 1; i < n; ++i) {
    if (!(up ? alt[i] > alt[i - 1] : alt[i] < alt[i - 1])) {
      set_missing(temp, pres, n);
      return;
    }
  }

  Profile prof;
  prof.alt = alt.first(n);
  prof.shum = shum.first(n);
  prof.lnn.resize(n);
  prof.d2n.resize(n);
  prof.d2q.resize(n);
  for (std::size_t i = 0; i < n; ++i) prof.lnn[i] = std::log(refrac[i]);
  tarn_pp_init_spline(prof.alt, prof.lnn, prof.d2n);
  tarn_pp_init_spline(prof.alt, prof.shum, prof.d2q);

  const auto [zmin_it, zmax_it] = std::minmax_element(prof.alt.begin(), prof.alt.end());
  const double zmin = *zmin_it;
  const double zmax = *zmax_it;

  double zt = ztop ? *ztop : zmax;
  if (scale_height && !(zt <= zmax)) zt = zmax;

  // Evenly spaced grid from zmin to zt, steps of at most h.
  const double h = step ? std::fabs(*step) : 15.0;
  const double quot = (zt - zmin) / h;
  if (!(quot > 0.0) || !(quot < 2147483647.0)) {
    set_missing(temp, pres, n);
    return;
  }
  std::int32_t nstep = static_cast<std::int32_t>(std::trunc(quot));
  if (static_cast<double>(nstep) < quot) nstep = nstep + 1;
  const double dz = -(zt - zmin) / static_cast<double>(nstep);

  // Geocentric latitude of the point on the ellipsoid.
  Vector3 surface;
  geod2cart_0d(lat, 0.0, 0.0, surface);
  prof.psi = half_pi - std::acos(surface.z / norm(surface));

  const std::size_t ns = static_cast<std::size_t>(nstep);
  std::vector<double> zi(ns + 1), tz(ns + 1), lnpz(ns + 1);

  // Top: isothermal dry atmosphere with the refractivity gradient there.
  double ln_n_top = 0.0, dlnn = 0.0;
  tarn_pp_interpol_spline(prof.alt, prof.lnn, prof.d2n, zt, ln_n_top, &dlnn);
  if (scale_height) dlnn = -1.0 / *scale_height;
  zi[ns] = zt;
  tz[ns] = -gravitygc(prof.psi, zt) / (r_dry * dlnn);
  if (!(tz[ns] > 0.0 && std::isfinite(tz[ns]))) {
    warn_missing(temp, pres, n);
    return;
  }
  lnpz[ns] = std::log(tz[ns] / k1_dry) + ln_n_top;

  // Downward Runge-Kutta integration of ln p.
  double z = zt;
  double lp = lnpz[ns];
  for (std::size_t k = ns; k-- > 0;) {
    const double k1 = prof.ftzp(z, lp);
    const double k2 = prof.ftzp(z + dz / 2.0, lp + dz * k1 * 0.5);
    const double k3 = prof.ftzp(z + dz / 2.0, lp + dz * k2 * 0.5);
    const double k4 = prof.ftzp(z + dz, lp + dz * k3);
    lp = lp + dz * (((2.0 * k2 + k1) + 2.0 * k3) + k4) / 6.0;
    z = z + dz;
    double ln_n = 0.0, q = 0.0;
    prof.at(z, ln_n, q);
    zi[k] = z;
    tz[k] = t_from_npq(std::exp(ln_n), std::exp(lp), q);
    lnpz[k] = lp;
  }

  // Back onto the given heights.
  std::vector<double> d2(ns + 1);
  tarn_pp_init_spline(zi, tz, d2);
  for (std::size_t i = 0; i < n; ++i) tarn_pp_interpol_spline(zi, tz, d2, alt[i], temp[i]);
  tarn_pp_init_spline(zi, lnpz, d2);
  for (std::size_t i = 0; i < n; ++i) tarn_pp_interpol_spline(zi, lnpz, d2, alt[i], pres[i]);
  for (std::size_t i = 0; i < n; ++i) pres[i] = std::exp(pres[i]);
}

}  // namespace tarn
