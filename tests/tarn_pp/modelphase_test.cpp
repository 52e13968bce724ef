// test-deps: tarn_pp_modelphase tarn_pp_climate tarn_pp_numerics tarn_pp_openloop tarn_ncdf tarn_unitconvert tarn_coordinates tarn_arrays tarn_messages tarn_common
//
// The model phase against an excess phase worked out independently
// (reference_occultation.hpp), and its choices and missing paths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_pp/tarn_pp_modelphase.hpp"
#include "tests/tarn_pp/preprocess/reference_occultation.hpp"

namespace {

using tarn::pp_missing_value;

const std::string climatology = "data/MSIS_coeff.nc";
constexpr double lat = 35.0, lon = -20.0;
constexpr std::int32_t month = 7;

struct Result {
  std::vector<double> phase, impact;
};

Result model_phase(const refocc::Occultation& o, const std::string& abel = "LIN", std::size_t extra = 0,
                   bool with_impact = true) {
  Result r;
  const std::size_t n = o.time.size();
  r.phase.assign(n + extra, 1.0);
  r.impact.assign(n, 0.0);
  tarn::ProcessingConfig config;
  config.msisfile = climatology;
  config.abelmethod = abel;
  const tarn::Vector3 coc{o.orb.centre.x, o.orb.centre.y, o.orb.centre.z};
  std::optional<std::span<double>> imp;
  if (with_impact) imp = std::span<double>(r.impact);
  tarn::tarn_pp_modelphase2(month, lat, lon, o.time, o.r_leo, o.r_gns, coc, o.roc, r.phase, imp, config);
  return r;
}

// A setting occultation with straight-line tangent heights from +130 km to
// -150 km at 50 Hz: relative to its top sample, the model phase agrees with
// the excess phase of the exact rays plus the Doppler-convention drift, for
// every ray at or above the ground, to 1 cm + 2e-5 of the excess phase.
TEST(ModelPhase, AgreesWithTheExactRaysOfTheClimatology) {
  const refocc::Occultation o = refocc::make_occultation(6371e3, 130e3, -150e3, 50.0);
  const Result m = model_phase(o);

  const refocc::Atmosphere atm(climatology, month, lat, lon, o.roc, 170e3);
  const refocc::Bending bend(atm, 160e3);
  const refocc::Rays rays = refocc::exact_rays(o, bend);

  const std::size_t n = o.time.size();
  ASSERT_NE(m.phase[0], pp_missing_value);
  std::size_t compared = 0;
  double worst = 0.0, max_excess = 0.0, drift_at_ground = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!rays.above_ground[i]) continue;
    ASSERT_NE(m.phase[i], pp_missing_value) << "sample " << i + 1;
    const double model = m.phase[i] - m.phase[0];
    const double reference = (rays.excess[i] + rays.drift[i]) - (rays.excess[0] + rays.drift[0]);
    const double tol = 0.01 + 2e-5 * std::abs(rays.excess[i]);
    EXPECT_NEAR(model, reference, tol) << "sample " << i + 1 << ", excess phase " << rays.excess[i];
    worst = std::max(worst, std::abs(model - reference) / tol);
    max_excess = std::max(max_excess, rays.excess[i]);
    drift_at_ground = rays.drift[i] - rays.drift[0];
    // The impact parameter per sample follows the exact ray (to a few metres
    // in the moist layer, tens of metres where the moisture ends at 15 km).
    EXPECT_NEAR(m.impact[i], rays.impact[i], 25.0) << "sample " << i + 1;
    ++compared;
  }
  // The occultation reaches the ground, with an excess phase of some hundred metres there.
  EXPECT_GT(compared, n / 3);
  EXPECT_GT(max_excess, 100.0);
  // The drift is far beyond the tolerance: the model follows the convention, not the exact rate.
  EXPECT_GT(std::abs(drift_at_ground), 0.5);
  std::printf("compared %zu of %zu samples; worst difference %.2f of the tolerance; excess phase at the ground %.1f m; drift %.3f m\n",
              compared, n, worst, max_excess, drift_at_ground);
}

}  // namespace
