// Input files of a setting occultation for whole-program benchmarks: the
// circular coplanar orbits of the test occultation (straight-line tangent
// height 130 km at the first sample), sampled at any rate, with smooth
// excess phases (exponential above the ground, linear below) and the
// open-loop flag below 20 km.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/reference_occultation.hpp"

namespace tarn::bench {

// Writes n records at `rate` samples per second from t = 1000.005 s, with
// phase fields of phase_width characters (20: quillon, 17: quillon_given);
// the model-phase column holds the L1 phase. Returns false when the file
// cannot be written.
inline bool write_setting_occultation(const std::string& path, std::size_t n, double rate, int phase_width) {
  const refocc::Occultation o = refocc::make_occultation(6371e3, 130e3, -150e3, 100.0, 1000.005);
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f, "%zu -1 1575420000.0 1227600000.0\n", n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 1000.005 + static_cast<double>(i) / rate;
    const refocc::V l = o.orb.leo(t), g = o.orb.gns(t);
    const double h = refocc::len(refocc::cross(l - o.orb.centre, g - o.orb.centre)) / refocc::len(l - g) - 6371e3;
    const double s = h > 0 ? 300e-6 * 5.3e5 * std::exp(-h / 7000.0) : 160.0 * (1.0 - h / 7000.0);
    std::fprintf(f, "%15.10f%*.8f%*.8f%*.8f%15.5f%15.5f%15.5f%15.5f%15.5f%15.5f%1d 7\n", t, phase_width, s, phase_width,
                 s + 0.2, phase_width, s, l.x, l.y, l.z, g.x, g.y, g.z, h < 20e3 ? 1 : 0);
  }
  return std::fclose(f) == 0;
}

}  // namespace tarn::bench
