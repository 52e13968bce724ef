// The Earth model's datums: the datum table, radii of curvature,
// Cartesian/geodetic conversion on a datum's ellipsoid and the datum
// transformation; local Earth radius and surface gravity.
#include "tarn_utils/coordinates/earth_datum.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "tarn_utils/coordinates/wgs84.hpp"

namespace tarn {

namespace {

constexpr double tol = 1e-8;

struct Datum {
  const char* name;  // exactly six characters, blank-padded
  double ae;
  double f1;
  double x, y, z;
};

constexpr std::array<Datum, 11> datums{{
    {"WGS84 ", 6378137.0, 298.25722, 0.0, 0.0, 0.0},
    {"OSU91 ", 6378135.3, 298.25722, 0.0, 0.0, 0.0},
    {"OSGB36", 6377563.4, 299.32496, 375.0, -111.0, 431.0},
    {"ED50  ", 6378388.0, 297.0, -87.0, -98.0, -121.0},
    {"NAD27 ", 6378206.4, 294.9787, -8.0, 160.0, 176.0},
    {"GEM6  ", 6378144.0, 298.25722, 0.0, 0.0, 0.0},
    {"GRS80 ", 6378137.0, 298.25285, 0.0, 0.0, 0.0},
    {"KL86  ", 6367160.0, 298.25, 0.0, 0.0, 0.0},
    {"WGS72 ", 6378135.0, 298.26, 0.0, 0.0, 0.0},
    {"ECF   ", -6356750.0, 0.0, 0.0, 0.0, 0.0},
    {"SPHERE", 6367000.0, 0.0, 0.0, 0.0, 0.0},
}};

}  // namespace

void datum_param(std::string_view name, EarthPosition& shift, double& ae, double& f) {
  // Only the first six characters count, padded with blanks.
  std::array<char, 6> key;
  key.fill(' ');
  std::copy_n(name.data(), std::min<std::size_t>(name.size(), 6), key.data());
  if (std::all_of(key.begin(), key.end(), [](char c) { return c == ' '; })) {
    const char* w = "WGS84 ";
    std::copy_n(w, 6, key.data());
  }
  for (const Datum& d : datums) {
    if (std::equal(key.begin(), key.end(), d.name)) {
      shift = {d.x, d.y, d.z};
      ae = d.ae;
      f = d.f1 > 0.0 ? 1.0 / d.f1 : 0.0;
      return;
    }
  }
  shift = {earth_missing_value, earth_missing_value, earth_missing_value};
  ae = earth_missing_value;
  f = earth_missing_value;
}

void datum_erad(std::string_view name, double lat, double& rm, double& rn, double& rc) {
  EarthPosition shift;
  double ae = 0.0, f = 0.0;
  datum_param(name, shift, ae, f);
  if (f > tol) {
    const double e2 = (2.0 - f) * f;
    const double s = std::sin(lat * deg2rad);
    const double w = std::sqrt(1.0 - e2 * (s * s));
    rm = ae * (1.0 - e2) / (w * w * w);
    rn = ae / w;
    rc = std::sqrt(ae * ae * (1.0 - e2) / (e2 * (s * s) + (1.0 - e2)));
  } else if (f > earth_missing_value) {
    rm = rn = rc = std::abs(ae);
  } else {
    rm = rn = rc = earth_missing_value;
  }
}

void ecftogeo(EarthPosition& ecf, std::string_view name, EarthPosition& geo, std::int32_t dir) {
  EarthPosition shift;
  double ae = 0.0, f = 0.0;
  datum_param(name, shift, ae, f);
  const double e2 = f * (2.0 - f);
  EarthPosition& target = dir >= 1 ? geo : ecf;
  if (f > -tol && ae < tol) {  // Earth-centred Cartesian: nothing to convert
    target = dir >= 1 ? ecf : geo;
    return;
  }
  if (f <= tol) {  // a sphere or an unknown datum
    target = {earth_missing_value, earth_missing_value, earth_missing_value};
    return;
  }
  const double b = (1.0 - f) * ae;
  const double ba2 = (b / ae) * (b / ae);
  if (dir >= 1) {
    const double x = ecf[0], y = ecf[1], z = ecf[2];
    const double lam = std::atan2(y, x);
    const double p = std::sqrt(x * x + y * y);
    double phi = std::atan2(z, p);
    double n = 0.0;
    for (int pass = 1; pass <= 10; ++pass) {
      const double s = std::sin(phi);
      n = ae / std::sqrt(1.0 - e2 * (s * s));
      const double phi_new = std::atan2(z + e2 * n * s, p);
      const bool done = std::abs(phi_new - phi) <= tol;
      phi = phi_new;
      if (done) break;
    }
    double lon = lam * rad2deg;
    if (lon > 180.0) lon = lon - 360.0;
    if (lon < -180.0) lon = lon + 360.0;
    // Height along the normal; unlike p/cos(phi) - N this stays accurate on
    // and near the polar axis.
    const double h = p * std::cos(phi) + z * std::sin(phi) - ae * ae / n;
    // The mapped latitude, not the geodetic phi, on purpose (earth_datum.hpp).
    geo = {std::atan(std::tan(phi) / ba2) * rad2deg, lon, h};
  } else {
    const double lat = geo[0] * deg2rad;
    const double lon = geo[1] * deg2rad;
    const double h = geo[2];
    // geo holds the mapped latitude (earth_datum.hpp); phi is the geodetic one.
    const double phi = std::atan(std::tan(lat) * ba2);
    const double s = std::sin(phi);
    const double n = ae / std::sqrt(1.0 - e2 * (s * s));
    ecf = {std::cos(lon) * (n + h) * std::cos(phi), std::sin(lon) * (n + h) * std::cos(phi), ((1.0 - e2) * n + h) * s};
  }
}

void datum_trans(std::string_view name_in, const EarthPosition& pos_in, std::string_view name_out,
                 EarthPosition& pos_out) {
  EarthPosition shift_in, shift_out;
  double ae_in = 0.0, f_in = 0.0, ae_out = 0.0, f_out = 0.0;
  datum_param(name_in, shift_in, ae_in, f_in);
  datum_param(name_out, shift_out, ae_out, f_out);
  if (f_in <= earth_missing_value || f_out <= earth_missing_value) {
    pos_out = {earth_missing_value, earth_missing_value, earth_missing_value};
    return;
  }
  if (std::abs(ae_in - ae_out) < tol && std::abs(f_in - f_out) < tol) {
    pos_out = pos_in;
    return;
  }
  if (ae_in < -tol && f_in < tol) {  // Cartesian in: geodetic on the output ellipsoid
    EarthPosition ecf = pos_in;
    ecftogeo(ecf, name_out, pos_out, 1);
    return;
  }
  if (ae_out < -tol && f_out < tol) {  // Cartesian out: from the input ellipsoid
    EarthPosition geo = pos_in;
    ecftogeo(pos_out, name_in, geo, -1);
    return;
  }
  // Abridged Molodensky transformation (the formulas of NIMA TR8350.2, 3rd
  // edition): shifts in latitude, longitude and height from the origin shift
  // (dx, dy, dz) and the changes da, df of the ellipsoid, to first order.
  const double da = ae_out - ae_in;
  const double df = f_out - f_in;
  const double dx = shift_in[0] - shift_out[0];
  const double dy = shift_in[1] - shift_out[1];
  const double dz = shift_in[2] - shift_out[2];
  double rm = 0.0, rn = 0.0, rc = 0.0;
  datum_erad(name_in, pos_in[0], rm, rn, rc);
  const double t = ae_in * df + f_in * da;
  const double phi = pos_in[0] * deg2rad;
  const double lam = pos_in[1] * deg2rad;
  const double sp = std::sin(phi), cp = std::cos(phi);
  const double sl = std::sin(lam), cl = std::cos(lam);
  pos_out[0] = pos_in[0] + rad2deg * (-dx * sp * cl - dy * sp * sl + dz * cp + t * std::sin(2.0 * phi)) / rm;
  pos_out[1] = pos_in[1] + rad2deg * (-dx * sl + dy * cl) / (rn * cp);
  pos_out[2] = pos_in[2] + dx * cp * cl + dy * cp * sl + dz * sp + t * (sp * sp) - da;
}

// The ellipsoid's radius (km) as a cosine series in the latitude with rounded
// single-precision coefficients: 6378.140 km at the equator and 6356.756 km at
// the poles (WGS84: 6378.137 and 6356.752).
float eradl(float lat) {
  const float lat2 = 2.0f * lat;
  const float lat4 = 4.0f * lat;
  const double c2 = std::cos(static_cast<double>(lat2) * deg2rad);
  const double c4 = std::cos(static_cast<double>(lat4) * deg2rad);
  const double r =
      static_cast<double>(10.6924f) * c2 + static_cast<double>(6367.47f) + static_cast<double>(-0.022f) * c4;
  return static_cast<float>(r);
}

// 9.784 (1 - 0.00266 cos(lat) - 0.00028 h) m/s^2 with h in km, in single
// precision (0.017453f: degrees to radians to five digits). The coefficients
// are those of the mean gravity of the air column in Saastamoinen's
// tropospheric delay model (J. Saastamoinen, 1972, Atmospheric correction for
// the troposphere and stratosphere in radio ranging of satellites, Geophysical
// Monograph 15), whose latitude term is cos(2 lat); here it is cos(lat).
float egravity(float lat, float h) {
  return 9.784f * ((1.0f + (-0.00266f) * std::cos(0.017453f * lat)) + (-0.00028f * h));
}

}  // namespace tarn
