// Bending angle to excess phase on satellites in uniform straight-line motion
// (exact for the degree-5 orbit fit). The reference ray times, ray directions
// and rates are worked out here with plain vector algebra: the straight-line
// impact parameter |L x G| / |L - G|, the angle between the satellites
// atan2(|G x L|, G.L), the ray directions built in the plane of the two
// satellites, and linear interpolation found by scanning the segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_pp/preprocess/tarn_pp_bangle2phase.hpp"

namespace {

using tarn::pp_missing_value;

struct V {
  double x, y, z;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator*(double s, V a) { return {s * a.x, s * a.y, s * a.z}; }
double dotp(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double len(V a) { return std::sqrt(dotp(a, a)); }
V unit(V a) { return (1.0 / len(a)) * a; }

constexpr double c0 = 299792458.0;

// Two satellites in uniform motion; positions relative to the centre are
// x(t) - centre.
struct Scene {
  V l0, vl, g0, vg, centre;
  V leo(double t) const { return l0 + t * vl - centre; }
  V gns(double t) const { return g0 + t * vg - centre; }
  double straight_impact(double t) const {
    const V l = leo(t), g = gns(t);
    return len(cross(l, g)) / len(l - g);
  }
  // Bending that a ray of impact parameter p needs at time t.
  double needed_bending(double t, double p) const {
    const V l = leo(t), g = gns(t);
    const double theta = std::atan2(len(cross(g, l)), dotp(g, l));
    return theta - std::acos(p / len(g)) - std::acos(p / len(l));
  }
  // Excess-phase rate of the ray of impact parameter p at time t, with the
  // Doppler of the ray divided by (c - vg.eG) and the straight-line Doppler not.
  double rate(double t, double p) const {
    const V l = leo(t), g = gns(t);
    const V gh = unit(g), lh = unit(l);
    const V wg = unit(l - dotp(l, gh) * gh);  // in-plane, from g towards l
    const V wl = unit(g - dotp(g, lh) * lh);  // in-plane, from l towards g
    const double bg = std::asin(p / len(g)), bl = std::asin(p / len(l));
    const V eg = -std::cos(bg) * gh + std::sin(bg) * wg;
    const V el = std::cos(bl) * lh - std::sin(bl) * wl;
    const double dop = (dotp(vg, eg) - dotp(vl, el)) / (c0 - dotp(vg, eg));
    const V u = unit(l - g);
    const double d0 = -dotp(vl - vg, u) / c0;
    return -c0 * (dop - d0);
  }
  // Time in [lo, hi] at which the straight line has impact parameter p (bisection).
  double time_of_impact(double p, double lo, double hi) const {
    const double s = straight_impact(hi) > straight_impact(lo) ? 1.0 : -1.0;
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      if (s * (straight_impact(mid) - p) > 0.0) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    return 0.5 * (lo + hi);
  }
};

// A LEO at about 7 km/s and a distant GNSS satellite, centre off the origin.
Scene make_scene(bool setting) {
  return Scene{V{3.0e6, 1.0e5, 6.4e6}, V{0.0, 200.0, setting ? -7000.0 : 7000.0}, V{-2.6e7, 3.0e5, 1.0e5},
               V{0.0, 1500.0, 2000.0}, V{1000.0, -2000.0, 500.0}};
}

struct Samples {
  std::vector<double> time;
  tarn::PositionArray r_leo, r_gns;
};

Samples make_samples(const Scene& sc, const std::vector<double>& times) {
  Samples s;
  s.time = times;
  const auto n = static_cast<std::int32_t>(times.size());
  s.r_leo.allocate({n, 3});
  s.r_gns.allocate({n, 3});
  for (std::int32_t i = 1; i <= n; ++i) {
    const double t = times[static_cast<std::size_t>(i - 1)];
    const V l = sc.l0 + t * sc.vl, g = sc.g0 + t * sc.vg;
    s.r_leo(i, 1) = l.x, s.r_leo(i, 2) = l.y, s.r_leo(i, 3) = l.z;
    s.r_gns(i, 1) = g.x, s.r_gns(i, 2) = g.y, s.r_gns(i, 3) = g.z;
  }
  return s;
}

std::vector<double> regular_times(double t0, double t1, int n) {
  std::vector<double> t(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) t[static_cast<std::size_t>(i)] = t0 + (t1 - t0) * i / (n - 1);
  return t;
}

// Reference interpolation over the inner levels of a table of ray times:
// nullopt where the sample falls within a stretch that runs against the
// overall direction (no unique ray).
std::optional<double> reference_interp(const std::vector<double>& tr, const std::vector<double>& y, double t) {
  const std::size_t m = tr.size();
  const double s = tr[m - 1] >= tr[0] ? 1.0 : -1.0;
  for (std::size_t k = 0; k + 1 < m; ++k) {
    if (s * (tr[k + 1] - tr[k]) <= 0.0 && t >= std::min(tr[k], tr[k + 1]) && t <= std::max(tr[k], tr[k + 1])) {
      return std::nullopt;
    }
  }
  std::size_t seg = m;
  if (s * t < s * tr[0]) seg = 0;
  if (s * t > s * tr[m - 1]) seg = m - 2;
  for (std::size_t k = 0; seg == m && k + 1 < m; ++k) {
    if (s * tr[k] <= s * t && s * t <= s * tr[k + 1]) seg = k;
  }
  if (seg == m) return std::nullopt;
  return y[seg] + (t - tr[seg]) * (y[seg + 1] - y[seg]) / (tr[seg + 1] - tr[seg]);
}

struct Outputs {
  std::vector<double> phase, dphase, impact;
  std::int32_t i1 = -7, i2 = -7;
};

Outputs run(const Samples& s, const Scene& sc, const std::vector<double>& p, const std::vector<double>& b) {
  Outputs o;
  const std::size_t n = s.time.size();
  o.phase.assign(n, 0.0);
  o.dphase.assign(n, 0.0);
  o.impact.assign(n, 0.0);
  const tarn::Vector3 coc{sc.centre.x, sc.centre.y, sc.centre.z};
  tarn::tarn_pp_bangle2phase(s.time, s.r_leo, s.r_gns, coc, p, b, o.phase, std::span<double>(o.dphase),
                             std::span<double>(o.impact), &o.i1, &o.i2);
  return o;
}

// Levels (p, bending) whose rays join the satellites at the wanted times.
struct Profile {
  std::vector<double> p, b;
};
Profile profile_for_times(const Scene& sc, const std::vector<double>& p, const std::vector<double>& t_ray) {
  Profile pr{p, {}};
  for (std::size_t j = 0; j < p.size(); ++j) pr.b.push_back(sc.needed_bending(t_ray[j], p[j]));
  return pr;
}

// Checks rates, impact parameters and phase against the reference built from
// the wanted ray times (inner levels only), missing samples included.
void expect_matches_reference(const Outputs& o, const Samples& s, const Scene& sc, const std::vector<double>& p,
                              const std::vector<double>& t_ray) {
  const std::size_t nlev = p.size(), n = s.time.size();
  std::vector<double> tr(t_ray.begin() + 1, t_ray.end() - 1), e, pin(p.begin() + 1, p.end() - 1);
  for (std::size_t j = 1; j + 1 < nlev; ++j) e.push_back(sc.rate(t_ray[j], p[j]));
  std::vector<std::optional<double>> r(n);
  for (std::size_t i = 0; i < n; ++i) r[i] = reference_interp(tr, e, s.time[i]);
  // Trapezoid from valid sample to valid sample, minimum 0.
  std::vector<double> ph(n, 0.0);
  std::optional<std::size_t> prev;
  double lowest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    if (!r[i]) continue;
    ph[i] = prev ? ph[*prev] + 0.5 * (*r[i] + *r[*prev]) * (s.time[i] - s.time[*prev]) : 0.0;
    prev = i;
    lowest = std::min(lowest, ph[i]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE("sample " + std::to_string(i + 1));
    if (!r[i]) {
      EXPECT_EQ(o.dphase[i], pp_missing_value);
      EXPECT_EQ(o.phase[i], pp_missing_value);
      EXPECT_EQ(o.impact[i], pp_missing_value);
      continue;
    }
    EXPECT_NEAR(o.dphase[i], *r[i], 1e-10);  // rates of a few mm/s
    EXPECT_NEAR(o.phase[i], ph[i] - lowest, 1e-7);
    const auto pi = reference_interp(tr, pin, s.time[i]);
    ASSERT_TRUE(pi.has_value());
    EXPECT_NEAR(o.impact[i], *pi, 1e-3);
  }
}

// Straight rays (zero bending): each level's ray is the straight line at the
// time it has that impact parameter; the rate vanishes only through
// (vg - vl).u or vg.u. Setting and rising, levels stored either way round.
TEST(Bangle2Phase, ZeroBendingFollowsTheStraightLine) {
  for (const bool setting : {true, false}) {
    for (const bool increasing : {true, false}) {
      SCOPED_TRACE(std::string(setting ? "setting" : "rising") + (increasing ? ", increasing" : ", decreasing"));
      const Scene sc = make_scene(setting);
      const Samples s = make_samples(sc, regular_times(0.0, 100.0, 101));
      const double pa = sc.straight_impact(-5.0), pb = sc.straight_impact(105.0);
      const double plo = std::min(pa, pb), phi = std::max(pa, pb);
      const int nlev = 60;
      std::vector<double> p, t_ray;
      for (int j = 0; j < nlev; ++j) {
        const int jj = increasing ? j : nlev - 1 - j;
        p.push_back(plo + (phi - plo) * jj / (nlev - 1));
        t_ray.push_back(sc.time_of_impact(p.back(), -10.0, 110.0));
      }
      const Outputs o = run(s, sc, p, std::vector<double>(p.size(), 0.0));
      expect_matches_reference(o, s, sc, p, t_ray);
      // The inner ray times span -5 .. 105 s less one level at each end: all samples inside.
      EXPECT_EQ(o.i1, 1);
      EXPECT_EQ(o.i2, 101);
      // The zero-bending rate is -((vg - vl).u)(vg.u)/(c - vg.u), a few mm/s here.
      const V u = unit(sc.leo(50.0) - sc.gns(50.0));
      const double e50 = -dotp(sc.vg - sc.vl, u) * dotp(sc.vg, u) / (c0 - dotp(sc.vg, u));
      EXPECT_NEAR(o.dphase[50], e50, 1e-8);
    }
  }
}

// Bent rays at chosen ray times, the inner ray times with and without a fold.
// Within the fold (ray times 60..65 s going against the overall direction)
// the samples have no unique ray and are missing; the phase is integrated
// across the gap from the last valid sample.
TEST(Bangle2Phase, BentRaysAndFoldedRayTimes) {
  const Scene sc = make_scene(true);
  const Samples s = make_samples(sc, regular_times(0.0, 100.0, 201));
  struct Case {
    const char* name;
    std::vector<double> t_ray;        // wanted ray time of level j = 1..10 (impact increasing with j)
    int missing_first, missing_last;  // 1-based samples expected missing (0: none)
  };
  const std::vector<Case> cases = {
      {"monotone", {98, 90, 80, 70, 60, 50, 40, 30, 20, 2}, 0, 0},
      {"folded", {98, 90, 80, 70, 60.25, 65.25, 50, 30, 20, 2}, 122, 131},  // times 60.5 .. 65.0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> p;
    for (int j = 1; j <= 10; ++j) p.push_back(sc.straight_impact(100.0 - 10.0 * j) + 300.0);
    const Profile pr = profile_for_times(sc, p, c.t_ray);
    const Outputs o = run(s, sc, pr.p, pr.b);
    expect_matches_reference(o, s, sc, pr.p, c.t_ray);
    for (int i = 1; i <= 201; ++i) {
      const bool missing = c.missing_first > 0 && i >= c.missing_first && i <= c.missing_last;
      EXPECT_EQ(o.phase[static_cast<std::size_t>(i - 1)] == pp_missing_value, missing) << "sample " << i;
    }
  }
}

// i1 and i2: samples within the ray times of the first and last inner level,
// both truncated toward zero.
TEST(Bangle2Phase, RangeOfSamplesTruncatesRayTimes) {
  const Scene sc = make_scene(true);
  struct Case {
    double t_first_inner, t_last_inner;
    std::vector<double> times;
    std::int32_t i1, i2;
  };
  const std::vector<Case> cases = {
      {250.9, 12.7, {0.0, 12.2, 100.0, 250.5, 300.0}, 2, 3},  // L = 12, H = 250
      {5.5, -3.6, {-5.0, -3.5, -2.9, 4.9, 5.2, 6.0}, 3, 4},   // L = -3, H = 5
      {90.0, 80.0, {0.0, 10.0, 20.0, 30.0}, 4, 1},            // none inside: i1 = n, i2 = 1
  };
  for (const auto& c : cases) {
    const Samples s = make_samples(sc, c.times);
    // Levels 1 and 6 are outer; the inner levels 2..5 run from t_first to t_last.
    std::vector<double> t_ray = {c.t_first_inner + 1.0, c.t_first_inner,     0.0, 0.0,
                                 c.t_last_inner,        c.t_last_inner - 1.0};
    t_ray[2] = c.t_first_inner + (c.t_last_inner - c.t_first_inner) / 3.0;
    t_ray[3] = c.t_first_inner + 2.0 * (c.t_last_inner - c.t_first_inner) / 3.0;
    std::vector<double> p;
    for (const double t : t_ray) p.push_back(sc.straight_impact(t) + 300.0);
    const Profile pr = profile_for_times(sc, p, t_ray);
    const Outputs o = run(s, sc, pr.p, pr.b);
    EXPECT_EQ(o.i1, c.i1) << c.t_first_inner;
    EXPECT_EQ(o.i2, c.i2) << c.t_first_inner;
    // Only one of the two given: neither is written.
    std::int32_t only = -7;
    std::vector<double> ph(c.times.size());
    tarn::tarn_pp_bangle2phase(s.time, s.r_leo, s.r_gns, {sc.centre.x, sc.centre.y, sc.centre.z}, pr.p, pr.b, ph,
                               std::nullopt, std::nullopt, &only, nullptr);
    EXPECT_EQ(only, -7);
  }
}

// A step of 20 observation spans or more is not applied: a level whose ray
// lies 25 spans away keeps the ray time of the level solved before it, one
// at 5 spans is reached.
TEST(Bangle2Phase, StepsBeyondTwentySpansAreRejected) {
  Scene sc = make_scene(true);
  sc.vl.z = -700.0;  // slow enough for the ray 25 spans away to stay in view
  const Samples s = make_samples(sc, regular_times(0.0, 10.0, 11));  // span 10 s
  for (const double far : {250.0, 50.0}) {
    SCOPED_TRACE(far);
    // Solved from level 6 down; inner levels 2..5. Level 2's ray lies far after level 3's.
    std::vector<double> t_ray = {9.7, 8.5 + far, 8.5, 6.5, 4.5, 2.5};
    std::vector<double> p;
    for (int j = 1; j <= 6; ++j) p.push_back(sc.straight_impact(10.0 - 1.5 * j) + 20.0);
    const Profile pr = profile_for_times(sc, p, t_ray);
    const Outputs o = run(s, sc, pr.p, pr.b);
    // Ray times of the inner levels: 8.5 + far (or 8.5 when rejected) down to 4.5.
    const bool rejected = far > 200.0;
    EXPECT_EQ(o.i1, 5);  // L = 4
    EXPECT_EQ(o.i2, rejected ? 9 : 11);
  }
}

// Degenerate input: every output missing, no arithmetic on undefined steps.
TEST(Bangle2Phase, DegenerateInputGivesMissingValues) {
  const Scene moving = make_scene(true);
  Scene at_rest = moving;
  at_rest.vl = {0.0, 0.0, 0.0};
  at_rest.vg = {0.0, 0.0, 0.0};
  struct Case {
    const char* name;
    Scene sc;
    std::vector<double> times;
    int nlev;
  };
  const std::vector<Case> cases = {
      {"satellites at rest", at_rest, regular_times(0.0, 10.0, 11), 8},
      {"three levels", moving, regular_times(0.0, 10.0, 11), 3},
      {"one sample", moving, {0.0}, 8},
      {"no time span", moving, {5.0, 5.0, 5.0}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Samples s = make_samples(c.sc, c.times);
    std::vector<double> p, b;
    for (int j = 0; j < c.nlev; ++j) {
      p.push_back(5.5e6 - 1000.0 * j);
      b.push_back(0.01);
    }
    const Outputs o = run(s, c.sc, p, b);
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      EXPECT_EQ(o.phase[i], pp_missing_value);
      EXPECT_EQ(o.dphase[i], pp_missing_value);
      EXPECT_EQ(o.impact[i], pp_missing_value);
    }
  }
  // GNSS positions with two columns only: nothing beyond them is read.
  {
    SCOPED_TRACE("two-column positions");
    Samples s = make_samples(moving, regular_times(0.0, 10.0, 11));
    tarn::PositionArray flat({11, 2});
    for (std::int32_t i = 1; i <= 11; ++i) flat(i, 1) = s.r_gns(i, 1), flat(i, 2) = s.r_gns(i, 2);
    s.r_gns = std::move(flat);
    std::vector<double> p, b;
    for (int j = 0; j < 8; ++j) {
      p.push_back(5.5e6 - 1000.0 * j);
      b.push_back(0.01);
    }
    const Outputs o = run(s, moving, p, b);
    for (std::size_t i = 0; i < 11; ++i) {
      EXPECT_EQ(o.phase[i], pp_missing_value);
      EXPECT_EQ(o.dphase[i], pp_missing_value);
      EXPECT_EQ(o.impact[i], pp_missing_value);
    }
    EXPECT_EQ(o.i1, 11);
    EXPECT_EQ(o.i2, 1);
  }
}

}  // namespace
