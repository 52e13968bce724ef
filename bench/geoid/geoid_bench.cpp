// Cost of the geoid model: loading the two coefficient files (the fixed cost
// of every run) and one undulation evaluation to degree and order 360.
#include <benchmark/benchmark.h>

#include <string>

#include "tarn_utils/coordinates/earth_geoid.hpp"
#include "tarn_utils/messages/messages.hpp"

namespace {

const std::string coef = std::string(TARN_GEOID_DIR) + "/egm96.dat";
const std::string corr = std::string(TARN_GEOID_DIR) + "/corrcoef.dat";

// First call of a run: both files read, plus one evaluation.
void BM_GeoidLoadAndFirstUndulation(benchmark::State& state) {
  for (auto _ : state) {
    tarn::earthmod::reset_for_testing();
    double h = 0.0;
    tarn::datum_hmsl("WGS84", {38.6281550, 269.7791550, 0.0}, h, coef, corr);
    if (h == tarn::earth_missing_value) state.SkipWithError("geoid files not found");
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_GeoidLoadAndFirstUndulation)->Unit(benchmark::kMillisecond);

// Later calls: one undulation from the loaded tables.
void BM_GeoidUndulation(benchmark::State& state) {
  tarn::earthmod::reset_for_testing();
  double h = 0.0;
  tarn::datum_hmsl("WGS84", {0.0, 0.0, 0.0}, h, coef, corr);
  if (h == tarn::earth_missing_value) state.SkipWithError("geoid files not found");
  double lat = -60.0;
  for (auto _ : state) {
    tarn::datum_hmsl("WGS84", {lat, 25.0, 0.0}, h, coef, corr);
    benchmark::DoNotOptimize(h);
    lat = lat > 60.0 ? -60.0 : lat + 0.37;
  }
}
BENCHMARK(BM_GeoidUndulation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
