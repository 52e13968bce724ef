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
#include "tarn_utils/messages/messages.hpp"

namespace tarn {

namespace {

constexpr double k3_wet4 = 4.0 * k3_wet;           // 14920 K^2/Pa, exactly
constexpr double virt = 0.6077686814143877;       // 1/eps - 1
constexpr double q_floor = 1e-7;

// Normal gravity (m/s^2) at geocentric latitude phi (rad) and height h (m).
double gravitygc(double phi, double h) {
  const double s = std::sin(phi);
  const double s2 = std::sin(2.0 * phi);
  const double gs = 9.780584609787436 * (1.0 + 0.005302777828431989 * (s * s) - 0.25 * 2.32973223066248e-5 * (s2 * s2));
  const double r = 6378137.0 * (gs / 9.780584609787436) / (1.0068028106647475 - 0.0014334319942424407 * (s * s));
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
  message(msg_warn, "Cannot generate Tdry from non-positive refractivities \\n");
  set_missing(temp, pres, n);
}

}  // namespace

void tarn_pp_tdry(double lat, std::span<const double> alt, std::span<const double> refrac,
                  std::span<const double> shum, std::span<double> temp, std::span<double> pres,
                  std::optional<double> ztop, std::optional<double> scale_height, std::optional<double> step) {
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
  {
    const double phi = lat * 0.017453292519943295;
    const double sphi = std::sin(phi);
    const double nu = 6378137.0 / std::sqrt(1.0 - 0.0066943799901413165 * (sphi * sphi));
    const double px = nu * std::cos(phi);
    const double py = 0.0;
    const double pz = 0.9933056200098587 * nu * sphi;
    const double r = std::sqrt(px * px + py * py + pz * pz);
    prof.psi = 1.5707963267948966 - std::acos(pz / r);
  }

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
