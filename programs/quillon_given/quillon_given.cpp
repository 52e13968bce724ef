// quillon_given: corrects the L1 and L2 phases of one occultation against the
// model phase given in its input file.
//   quillon_given in.txt -o out.txt
#include <cstdio>
#include <new>

#include "programs/common/driver_common.hpp"

int main(int argc, char** argv) {
  try {
    tarn::driver::DriverSettings settings{.program = "quillon_given", .layout = tarn::driver::given_layout};
    return tarn::driver::run_driver(settings, argc, argv);
  } catch (const std::bad_alloc&) {
    tarn::driver::io_failure("out of memory");
  }
}
