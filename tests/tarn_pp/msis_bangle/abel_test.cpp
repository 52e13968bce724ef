// Abel transforms against closed forms of the bending angle.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_pp/msis_bangle/tarn_pp_abel.hpp"

namespace tarn {
namespace {

// Exponential refractivity N0 exp(-(x - r0)/H) on impact-parameter levels.
struct ExpProfile {
  double r0 = 6371000.0, n0 = 300.0, h = 7000.0;
  std::vector<double> x, refrac, grad;
  ExpProfile(double top, double dz) {
    for (double z = 0.0; z <= top + 0.5; z += dz) {
      x.push_back(r0 + z);
      const double n = n0 * std::exp(-z / h);
      refrac.push_back(n);
      // d ln(1 + 1e-6 N)/dx
      grad.push_back(-1e-6 * n / h / (1.0 + 1e-6 * n));
    }
  }
  // Thin-atmosphere closed form of the bending angle.
  double closed_form(double a) const {
    return 1e-6 * n0 * std::exp(-(a - r0) / h) * std::sqrt(2.0 * std::numbers::pi * a / h);
  }
};

enum class Form { lin_grad, lin_diff, lin_diff_no_tail, exp };

TEST(AbelTransforms, ExponentialProfileMatchesClosedFormBelow60km) {
  const ExpProfile p(140000.0, 100.0);
  const double hs = p.h;
  struct Case {
    Form form;
    const char* name;
  };
  const Case cases[] = {{Form::lin_grad, "lin, gradient given, tail"},
                        {Form::lin_diff, "lin, gradient by differences, tail"},
                        {Form::lin_diff_no_tail, "lin, no tail"},
                        {Form::exp, "exp"}};
  for (const Case& c : cases) {
    std::vector<double> b(p.x.size());
    switch (c.form) {
      case Form::lin_grad: tarn_pp_abel_lin(p.x, p.refrac, p.x, b, std::span<const double>(p.grad), hs); break;
      case Form::lin_diff: tarn_pp_abel_lin(p.x, p.refrac, p.x, b, std::nullopt, hs); break;
      case Form::lin_diff_no_tail: tarn_pp_abel_lin(p.x, p.refrac, p.x, b); break;
      case Form::exp: tarn_pp_abel_exp(p.x, p.refrac, p.x, b); break;
    }
    double worst = 0.0;
    for (std::size_t i = 0; i < p.x.size() && p.x[i] - p.r0 < 60000.0; ++i)
      worst = std::max(worst, std::fabs(b[i] / p.closed_form(p.x[i]) - 1.0));
    EXPECT_LT(worst, 2e-3) << c.name;
  }
}

TEST(AbelTransforms, RaysBetweenLevelsAndTopLevel) {
  const ExpProfile p(140000.0, 100.0);
  // Rays between the levels.
  std::vector<double> a{p.r0 + 250.0, p.r0 + 10050.0, p.r0 + 33333.0};
  std::vector<double> bl(a.size()), be(a.size());
  tarn_pp_abel_lin(p.x, p.refrac, a, bl, std::span<const double>(p.grad), p.h);
  tarn_pp_abel_exp(p.x, p.refrac, a, be);
  for (std::size_t j = 0; j < a.size(); ++j) {
    EXPECT_NEAR(bl[j] / p.closed_form(a[j]), 1.0, 2e-3) << j;
    EXPECT_NEAR(be[j] / p.closed_form(a[j]), 1.0, 2e-3) << j;
  }
  // The top level: exp accepts no ray there; lin has the tail alone,
  // -2a g(n) sqrt(pi H / (2a)) (erf(0) = 0).
  const double top = p.x.back();
  std::vector<double> at{top}, b1(1), b2(1);
  tarn_pp_abel_exp(p.x, p.refrac, at, b1);
  EXPECT_EQ(b1[0], pp_missing_value);
  tarn_pp_abel_lin(p.x, p.refrac, at, b2, std::span<const double>(p.grad), p.h);
  const double expected = -2.0 * top * p.grad.back() * std::sqrt(std::numbers::pi * p.h / (2.0 * top));
  EXPECT_NEAR(b2[0] / expected, 1.0, 1e-6);
}

TEST(AbelTransforms, ConstantGradientLayerIsExact) {
  // g constant: alpha = -2a g acosh(x_top / a).
  const double g0 = -2e-8;
  const std::vector<double> x{6.4e6, 6.401e6, 6.402e6};
  const std::vector<double> n{300.0, 290.0, 280.0};
  const std::vector<double> g{g0, g0, g0};
  const std::vector<double> a{6.4e6, 6.4004e6, 6.401e6};
  std::vector<double> b(a.size());
  tarn_pp_abel_lin(x, n, a, b, std::span<const double>(g));
  for (std::size_t j = 0; j < a.size(); ++j)
    EXPECT_NEAR(b[j], -2.0 * a[j] * g0 * std::acosh(x.back() / a[j]), 1e-12) << j;
}

TEST(AbelTransforms, RaysOutsideTheUsableLevelsAreMissing) {
  // A fold: levels 1..3 do not increase, so only levels 3.. are used.
  const std::vector<double> x{6.3715e6, 6.3712e6, 6.3711e6, 6.3720e6, 6.3730e6, 6.3740e6};
  const std::vector<double> n{310.0, 305.0, 300.0, 290.0, 280.0, 270.0};
  const std::vector<double> a{6.37105e6, 6.3714e6, 6.3711e6, 6.3741e6, 6.3740e6};
  std::vector<double> bl(a.size()), be(a.size());
  tarn_pp_abel_lin(x, n, a, bl, std::nullopt, 7000.0);
  tarn_pp_abel_exp(x, n, a, be);
  // Rays: below the used levels, within them, at the lowest used level, above
  // the top level, at the top level.
  EXPECT_EQ(bl[0], pp_missing_value);
  EXPECT_GT(bl[1], 0.0);
  EXPECT_GT(bl[2], 0.0);
  EXPECT_EQ(bl[3], pp_missing_value);
  EXPECT_GT(bl[4], 0.0);
  EXPECT_EQ(be[0], pp_missing_value);
  EXPECT_GT(be[1], 0.0);
  EXPECT_GT(be[2], 0.0);
  EXPECT_EQ(be[3], pp_missing_value);
  EXPECT_EQ(be[4], pp_missing_value);
}

TEST(AbelTransforms, DegenerateProfilesGiveMissingEverywhere) {
  const double miss = -99999.0;
  struct Case {
    const char* name;
    std::vector<double> x, n;
  };
  const Case cases[] = {
      {"no levels", {}, {}},
      {"one level", {6.4e6}, {300.0}},
      {"all refractivities missing", {6.4e6, 6.401e6, 6.402e6}, {miss, miss, miss}},
  };
  const std::vector<double> a{6.4e6, 6.4005e6, 6.402e6};
  for (const Case& c : cases) {
    std::vector<double> bl(a.size(), 1.0), bg(a.size(), 1.0), be(a.size(), 1.0);
    tarn_pp_abel_lin(c.x, c.n, a, bl, std::nullopt, 7000.0);
    std::vector<double> g(c.x.size(), -3e-8);
    tarn_pp_abel_lin(c.x, c.n, a, bg, std::span<const double>(g), 7000.0);
    tarn_pp_abel_exp(c.x, c.n, a, be);
    for (std::size_t j = 0; j < a.size(); ++j) {
      EXPECT_EQ(bl[j], pp_missing_value) << c.name << " ray " << j;
      EXPECT_EQ(bg[j], pp_missing_value) << c.name << " ray " << j;
      EXPECT_EQ(be[j], pp_missing_value) << c.name << " ray " << j;
    }
  }
}

TEST(AbelTransforms, RayAboveTopValidLevelHasNoTail) {
  // The two highest refractivities are missing, so the gradients by differences
  // of the three highest levels are too: a ray above the top valid level (the
  // fourth from the top) gets no bending (missing), not a NaN from the tail;
  // a ray at that level has the tail alone.
  const ExpProfile p(20000.0, 100.0);
  std::vector<double> n = p.refrac;
  const std::size_t top = n.size() - 1;
  n[top] = -99999.0;
  n[top - 1] = -99999.0;
  const std::vector<double> a{p.x[top - 1], p.x[top - 2], p.x[top - 3], p.r0 + 5000.0};
  std::vector<double> b(a.size());
  tarn_pp_abel_lin(p.x, n, a, b, std::nullopt, p.h);
  EXPECT_EQ(b[0], pp_missing_value);
  EXPECT_EQ(b[1], pp_missing_value);
  EXPECT_TRUE(std::isfinite(b[2]) && b[2] > 0.0);
  EXPECT_TRUE(std::isfinite(b[3]) && b[3] > 0.0);
}

TEST(AbelTransforms, ExpFloorsDecayRateAboveAnIncrease) {
  // Refractivity rising in the second layer: from there up k = 1e-6, a nearly
  // constant refractivity; the first layer keeps its own decay rate.
  const std::vector<double> x{6.4e6, 6.401e6, 6.402e6, 6.403e6};
  const std::vector<double> n{300.0, 250.0, 260.0, 100.0};
  const std::vector<double> a{6.401e6};
  std::vector<double> b(1);
  tarn_pp_abel_exp(x, n, a, b);
  // Tangent layer 2 with k = 1e-6 and N_ref = 250, then layer 3 with k = 1e-6,
  // N_ref = 260 exp(1e-6 * 1000), upper limit x(4) + 100 km.
  const double k = 1e-6;
  auto erf_as = [](double u) {
    const double t = 1.0 / (1.0 + 0.47047 * u);
    return 1.0 - t * (0.3480242 - t * (0.0958798 - 0.7478556 * t)) * std::exp(-u * u);
  };
  const double aa = a[0];
  const double f = std::sqrt(2.0 * std::numbers::pi * aa * k) * 1e-6;
  const double l2 = f * 250.0 * (erf_as(std::sqrt(k * 1000.0)) - erf_as(0.0));
  const double l3 =
      f * 260.0 * std::exp(k * 1000.0) * (erf_as(std::sqrt(k * 102000.0)) - erf_as(std::sqrt(k * 1000.0)));
  EXPECT_NEAR(b[0], l2 + l3, 1e-15);
}

}  // namespace
}  // namespace tarn
