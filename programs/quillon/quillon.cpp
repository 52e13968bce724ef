// quillon: corrects the L1 and L2 phases of one occultation against a model
// excess phase computed from the refractivity climatology along the observed
// orbits (the model phase column of the input file is replaced).
//   quillon in.txt -o out.txt
#include <cmath>
#include <new>
#include <string>

#include "programs/common/driver_common.hpp"
#include "tarn_pp/tarn_pp_modelphase.hpp"
#include "tarn_utils/messages/messages.hpp"

namespace {

using namespace tarn;
using namespace tarn::driver;

// The model phase step of the run: replaces phase_lm by the computed model
// phase and shows the first sample again.
void compute_model_phase(DriverRun& run) {
  // Impact parameters of the model phase: an output the model phase fills on
  // every run and nothing reads; static like the run's other arrays.
  static FArray<double, 1> impact_lm;
  Occultation& occ = run.occ;
  const std::int32_t n = occ.header.nrec;
  const double span = occ.time(n) - occ.time(1);
  if (span == 0.0) {
    fatal("The first and the last record have the same time (" + progress_number(occ.time(1)) +
          " s); the model phase needs a time span");
  }
  if (!std::isfinite(span)) {
    fatal("The times of the first and the last record (" + progress_number(occ.time(1)) + " and " +
          progress_number(occ.time(n)) + " s) do not span a finite time; the model phase needs one");
  }
  impact_lm.allocate(Extents<1>{n}, 0.0);
  tarn_pp_modelphase2(occ.mon(1), run.lat, run.lon, occ.time, occ.r_leo, occ.r_gns, run.r_coc, run.roc, occ.phase_lm,
                      std::span<double>(impact_lm), run.config);
  progress_line(
      {progress_number(occ.phase_l1(1)), progress_number(occ.phase_l2(1)), progress_number(occ.phase_lm(1)), "After"});
}

}  // namespace

int main(int argc, char** argv) {
  try {
    DriverSettings settings{.program = "quillon", .layout = quillon_layout};
    return run_driver(settings, argc, argv, compute_model_phase);
  } catch (const std::bad_alloc&) {
    io_failure("out of memory");
  }
}
