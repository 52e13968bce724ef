// The EGM96 geoid undulation: the geopotential and correction coefficient
// files, read once per run, and the spherical-harmonic synthesis with fully
// normalised associated Legendre functions.
#include "tarn_utils/coordinates/earth_geoid.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarn_utils/common/data_files.hpp"
#include "tarn_utils/common/fixed_text.hpp"
#include "tarn_utils/common/io_units.hpp"
#include "tarn_utils/common/text_io.hpp"
#include "tarn_utils/coordinates/wgs84.hpp"
#include "tarn_utils/messages/messages.hpp"

namespace tarn {

namespace {

constexpr int nmax_geoid = 360;
constexpr int ncoef = (nmax_geoid + 1) * (nmax_geoid + 2) / 2;  // 65341

// 0-based entry of degree n, order m in the packed triangular tables.
constexpr int idx(int n, int m) { return n * (n + 1) / 2 + m; }

// The WGS84 normal field (NIMA TR8350.2, Department of Defense World Geodetic
// System 1984, 3rd edition, amended 2000).
// Normal gravity on the ellipsoid by Somigliana's closed form,
// gamma = gamma_e (1 + k sin^2 phi) / sqrt(1 - e^2 sin^2 phi): gamma_e the
// equatorial normal gravity (m/s^2), k the Somigliana constant (this value,
// 5e-14 above the published 0.00193185265241).
constexpr double normal_gravity_equator = 9.7803253359;
constexpr double somigliana_k = 0.00193185265246;
// Linear decrease of normal gravity with height (1/s^2), 0.3086 mGal/m.
constexpr double normal_gravity_gradient = 3.086e-06;
// Geocentric gravitational constant GM of WGS84 (m^3/s^2), which turns the
// dimensionless sum of the expansion into the disturbing potential.
constexpr double wgs84_gm = 3.986004418e14;
// Fully normalised even zonal coefficients C(2n, 0), n = 1..5, of the WGS84
// normal field: subtracted from the model's coefficients they leave the
// disturbing potential.
constexpr double normal_c20 = -0.00048416677498352203;
constexpr double normal_c40 = 7.9030373351e-07;
constexpr double normal_c60 = -1.6872496115138827e-09;
constexpr double normal_c80 = 3.460524683954118e-12;
constexpr double normal_c100 = -2.650022257475667e-15;
// Zero-degree term of the EGM96 geoid on the WGS84 ellipsoid (m), from the
// differences between the model's GM and geoid potential and those of the
// ellipsoid (F. G. Lemoine et al., 1998, The development of the joint NASA
// GSFC and the National Imagery and Mapping Agency (NIMA) geopotential model
// EGM96, NASA/TP-1998-206861).
constexpr double egm96_zero_degree_term = -0.53;

struct GeoidTables {
  bool first_call = true;
  bool no_coeffs = true;
  double ae = 0.0, f = 0.0, e2 = 0.0;
  std::array<double, ncoef> hc{}, hs{}, cc{}, cs{}, p{};
  std::array<double, nmax_geoid + 1> cosml{}, sinml{}, rleg{};
};

GeoidTables& geoid() {
  static GeoidTables g;
  return g;
}

// Square roots of the Legendre recursions: drts[k-1] = sqrt(k), dirt[k-1] = 1/sqrt(k).
struct LegendreTables {
  bool first_call = true;
  std::vector<double> drts, dirt, rlnn;
  // Entries the recursions up to degree nmax >= 0 read: square roots up to
  // 2 nmax + 1 (the low orders read sqrt(3) and sqrt(5) whatever nmax is) and
  // sectoral values up to degree nmax.
  static std::size_t roots_needed(std::int32_t nmax) {
    return std::max<std::size_t>(2 * static_cast<std::size_t>(nmax) + 1, 5);
  }
  static std::size_t sectorals_needed(std::int32_t nmax) {
    return std::max<std::size_t>(static_cast<std::size_t>(nmax) + 1, 2);
  }
  bool covers(std::int32_t nmax) const {
    return drts.size() >= roots_needed(nmax) && rlnn.size() >= sectorals_needed(nmax);
  }
  void grow(std::int32_t nmax) {
    const std::size_t nk = roots_needed(nmax);
    for (std::size_t k = drts.size() + 1; k <= nk; ++k) {
      drts.push_back(std::sqrt(static_cast<double>(k)));
      dirt.push_back(1.0 / std::sqrt(static_cast<double>(k)));
    }
    const std::size_t nl = sectorals_needed(nmax);
    if (rlnn.size() < nl) rlnn.resize(nl, 0.0);
  }
};

LegendreTables& legendre() {
  static LegendreTables t;
  return t;
}

std::string_view trim_both(std::string_view s) {
  s = trim_trailing(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// Reads one coefficient file into (c, s). Returns true when the file was
// opened and read to its end with at least one record; warns otherwise. A
// name that does not exist gives way to the first existing entry of the
// search list of data_file (the name stays when there is none).
bool read_coefficients(std::optional<std::string_view> given, const char* envname, std::string_view data_file,
                       std::array<double, ncoef>& c, std::array<double, ncoef>& s) {
  FixedText<255> name;
  if (given) {
    name = trim_trailing(*given);
  } else if (const char* env = std::getenv(envname)) {
    name = std::string_view(env);
  }
  if (!data_file_exists(name.view())) {
    if (const std::optional<std::string> found = find_data_file(data_file)) name = *found;
  }
  const std::string shown(trim_both(name.view()));
  // Fixed wording and spacing (an empty name leaves two blanks before "...").
  const std::string tail = std::string(envname) + " = " + shown + " ... will return missing HMSL";

  std::string text;
  {
    const std::string path(name.trimmed());
    // A name that exists but is no regular file (a folder, a FIFO, a device)
    // is not opened: a FIFO would block, and neither has a size to read.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      message(msg_warn, "Cannot read " + tail);
      return false;
    }
    ConnectedFile unit(42, path, "r");
    if (!unit.is_open()) {
      message(msg_warn, "Cannot open " + tail);
      return false;
    }
    // The whole file in one piece, then one pass over it.
    std::FILE* fp = unit.get();
    if (::fstat(::fileno(fp), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      text.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::array<char, 1 << 16> chunk;
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), fp)) > 0) text.append(chunk.data(), got);
    const bool read_error = std::ferror(fp) != 0;
    unit.close();
    if (read_error) {
      message(msg_warn, "Cannot read " + tail);
      return false;
    }
  }

  FreeFormatReader reader(text);
  ReadError err;
  std::int64_t records = 0;
  while (true) {
    std::int64_t n = 0, m = 0;
    double cv = 0.0, sv = 0.0;
    if (!reader.next_int(n, err)) {
      if (err.what == "end of file") break;
      message(msg_warn, "Bad record at line " + std::to_string(err.line) + " of " + tail);
      return false;
    }
    const std::int64_t line = reader.line();
    if (!reader.next_int(m, err) || !reader.next_real(cv, err) || !reader.next_real(sv, err)) {
      const std::int64_t where = err.what == "end of file" ? line : err.line;
      message(msg_warn, "Bad record at line " + std::to_string(where) + " of " + tail);
      return false;
    }
    if (n < 0 || n > nmax_geoid || m < 0 || m > n) {
      message(msg_warn, "Bad record at line " + std::to_string(line) + " of " + tail);
      return false;
    }
    const int k = idx(static_cast<int>(n), static_cast<int>(m));
    c[static_cast<std::size_t>(k)] = cv;
    s[static_cast<std::size_t>(k)] = sv;
    ++records;
    reader.skip_rest_of_line();
  }
  if (records == 0) {
    message(msg_warn, "No records in " + tail);
    return false;
  }
  return true;
}

void load_geoid(GeoidTables& g, std::optional<std::string_view> coef_file, std::optional<std::string_view> corr_file) {
  g.hc.fill(0.0);
  g.hs.fill(0.0);
  g.cc.fill(0.0);
  g.cs.fill(0.0);
  g.p.fill(0.0);
  g.cosml.fill(0.0);
  g.sinml.fill(0.0);
  g.rleg.fill(0.0);
  EarthPosition shift;
  // WGS84's flattening as the datum table rounds it, 1/298.25722, kept on
  // purpose rather than wgs84_f: that would move the undulation by at most
  // 1e-7 m, except where it moves datum_hmsl's whole-metre prime-vertical
  // radius by a metre (3 of 40,000 random points; 0.03 mm there).
  datum_param("WGS84", shift, g.ae, g.f);
  g.e2 = (2.0 - g.f) * g.f;

  const bool coef_ok = read_coefficients(coef_file, "GEOPOT_COEF", "egm96.dat", g.hc, g.hs);
  // Even zonal terms of the WGS84 normal field, removed so that the expansion
  // describes the disturbing potential.
  g.hc[idx(2, 0)] = g.hc[idx(2, 0)] - normal_c20;
  g.hc[idx(4, 0)] = g.hc[idx(4, 0)] - normal_c40;
  g.hc[idx(6, 0)] = g.hc[idx(6, 0)] - normal_c60;
  g.hc[idx(8, 0)] = g.hc[idx(8, 0)] - normal_c80;
  g.hc[idx(10, 0)] = g.hc[idx(10, 0)] - normal_c100;
  const bool corr_ok = read_coefficients(corr_file, "GEOPOT_CORR", "corrcoef.dat", g.cc, g.cs);
  g.no_coeffs = !(coef_ok && corr_ok);
}

}  // namespace

void geopot_legfn(std::int32_t m, double theta, std::int32_t nmax, std::span<double> rleg) {
  // A call outside the recursions' reach is refused before any table is
  // touched: its whole rleg is set to missing.
  const std::size_t needed = std::max<std::size_t>(nmax >= 0 ? static_cast<std::size_t>(nmax) + 1 : 0, 3);
  if (m < 0 || m > nmax || rleg.size() < needed) {
    std::fill(rleg.begin(), rleg.end(), earth_missing_value);
    const std::string what = m < 0 || m > nmax ? "order " + std::to_string(m) + " outside 0.." + std::to_string(nmax)
                                               : std::to_string(rleg.size()) + " entries for degrees 0.." +
                                                     std::to_string(nmax) + " (" + std::to_string(needed) + " needed)";
    message(msg_error, "geopot_legfn: " + what + "; no Legendre values computed, all " + std::to_string(rleg.size()) +
                           " entries set to missing");
    return;
  }
  LegendreTables& t = legendre();
  if (t.first_call) {
    std::fill(rleg.begin(), rleg.end(), 0.0);
    t.grow(nmax);
    std::fill(t.rlnn.begin(), t.rlnn.end(), 0.0);
    t.first_call = false;
  } else if (!t.covers(nmax)) {
    t.grow(nmax);
  }
  // 1-based views of the tables, as in the recursions.
  const auto drts = [&t](int k) { return t.drts[static_cast<std::size_t>(k - 1)]; };
  const auto dirt = [&t](int k) { return t.dirt[static_cast<std::size_t>(k - 1)]; };
  const auto rlnn = [&t](int k) -> double& { return t.rlnn[static_cast<std::size_t>(k - 1)]; };
  const auto rl = [rleg](int k) -> double& { return rleg[static_cast<std::size_t>(k - 1)]; };

  const double s = std::sin(theta);
  const double c = std::cos(theta);
  // Sectoral values P(n, n).
  rlnn(1) = 1.0;
  rlnn(2) = drts(3) * s;
  for (int n = 2; n <= m; ++n) rlnn(n + 1) = drts(2 * n + 1) * dirt(2 * n) * s * rlnn(n);
  if (m == 0) {
    rl(1) = 1.0;
    rl(2) = drts(3) * c;
  } else if (m == 1) {
    rl(2) = rlnn(2);
    rl(3) = drts(5) * c * rlnn(2);
  }
  rl(m + 1) = rlnn(m + 1);
  if (nmax >= m + 1) rl(m + 2) = drts(2 * m + 3) * c * rlnn(m + 1);
  for (int n = m + 2; n <= nmax; ++n) {
    rl(n + 1) = drts(2 * n + 1) * dirt(n + m) * dirt(n - m) *
                (drts(2 * n - 1) * c * rl(n) - drts(n + m - 1) * drts(n - m - 1) * dirt(2 * n - 3) * rl(n - 1));
  }
}

void datum_hmsl(std::string_view name, const EarthPosition& pos, double& hmsl,
                std::optional<std::string_view> coef_file, std::optional<std::string_view> corr_file) {
  GeoidTables& g = geoid();
  if (g.first_call) {
    load_geoid(g, coef_file, corr_file);
    g.first_call = false;
  }
  EarthPosition w84;
  datum_trans(name, pos, "WGS84", w84);
  if (g.no_coeffs || w84[0] <= earth_missing_value) {
    hmsl = earth_missing_value;
    return;
  }
  const double phi = w84[0] * deg2rad;
  const double lam = w84[1] * deg2rad;
  const double h = w84[2];

  const double s = std::sin(phi);
  const double c = std::cos(phi);
  const double w = std::sqrt(1.0 - g.e2 * (s * s));
  // Prime-vertical radius in whole metres on purpose: the untruncated radius
  // would change the undulation by at most 0.26 mm (1-degree grid and 40,000
  // random points, height 0).
  const double n_rad = std::trunc(g.ae / w);
  const double cl = std::cos(lam);
  const double sl = std::sin(lam);
  const double x = cl * (n_rad + h) * c;
  const double y = sl * (n_rad + h) * c;
  const double z = ((1.0 - g.e2) * n_rad + h) * s;
  const double r = std::sqrt(x * x + y * y + z * z);
  const double theta = half_pi - std::atan(z / std::sqrt(x * x + y * y));

  for (int m = 0; m <= nmax_geoid; ++m) {
    geopot_legfn(m, theta, nmax_geoid, g.rleg);
    for (int n = m; n <= nmax_geoid; ++n)
      g.p[static_cast<std::size_t>(idx(n, m))] = g.rleg[static_cast<std::size_t>(n)];
  }

  // cos(m lam), sin(m lam) by the two-term recurrence; entry m-1 holds order m.
  g.cosml[0] = cl;
  g.sinml[0] = sl;
  g.cosml[1] = cl * (2.0 * cl) - 1.0;
  g.sinml[1] = (2.0 * cl) * sl;
  for (int m = 3; m <= nmax_geoid; ++m) {
    const auto k = static_cast<std::size_t>(m - 1);
    g.cosml[k] = 2.0 * cl * g.cosml[k - 1] - g.cosml[k - 2];
    g.sinml[k] = 2.0 * cl * g.sinml[k - 1] - g.sinml[k - 2];
  }

  const double ar = g.ae / r;
  double arn = ar;
  double sh = 0.0, sc = 0.0;
  for (int n = 2; n <= nmax_geoid; ++n) {
    arn = arn * ar;
    const double* pn = g.p.data() + idx(n, 0);
    const double* hcn = g.hc.data() + idx(n, 0);
    const double* hsn = g.hs.data() + idx(n, 0);
    const double* ccn = g.cc.data() + idx(n, 0);
    const double* csn = g.cs.data() + idx(n, 0);
    double sumh = pn[0] * hcn[0];
    double sumc = pn[0] * ccn[0];
    for (int m = 1; m <= n; ++m) {
      const double cm = g.cosml[static_cast<std::size_t>(m - 1)];
      const double sm = g.sinml[static_cast<std::size_t>(m - 1)];
      sumh = sumh + pn[m] * (hcn[m] * cm + hsn[m] * sm);
      sumc = sumc + pn[m] * (ccn[m] * cm + csn[m] * sm);
    }
    sh = sh + arn * sumh;
    sc = sc + sumc;
  }
  sc = sc + g.cc[idx(0, 0)] + g.p[idx(1, 0)] * g.cc[idx(1, 0)] +
       g.p[idx(1, 1)] * (g.cc[idx(1, 1)] * cl + g.cs[idx(1, 1)] * sl);

  // Bruns' formula U = T / gamma, T = GM / r * sh the disturbing potential,
  // with normal gravity at the point, plus the correction series (cm) and the
  // zero-degree term.
  const double gamma = normal_gravity_equator * (1.0 + somigliana_k * (s * s)) / w - normal_gravity_gradient * h;
  const double u = wgs84_gm * sh / (gamma * r) + sc / 100.0 + egm96_zero_degree_term;
  hmsl = h - u;
}

namespace earthmod {
void reset_for_testing() {
  geoid().first_call = true;
  geoid().no_coeffs = true;
  LegendreTables& t = legendre();
  t.first_call = true;
  t.drts.clear();
  t.dirt.clear();
  t.rlnn.clear();
}
}  // namespace earthmod

}  // namespace tarn
