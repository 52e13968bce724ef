// Coefficient sets of the refractivity climatology and its bending-angle
// counterpart, one calendar month each, and the process-wide read flag.
//
// Arrays have lower bound 1. Zonal arrays (A?0) hold Z = L + 1 coefficients,
// element l + 1 for degree l = 0 .. L; order-1 arrays (A?1 cosine, B?1 sine of
// the longitude) hold L coefficients, element l for degree l = 1 .. L. The
// Chebyshev arrays Ac0, Ac1, Bc1 are degree x term (Z x K, L x K, L x K).
// Fails: nothing (data types and a flag).
#pragma once

#include "tarn_utils/arrays/farray.hpp"

namespace tarn {

struct MsisRefCoeffs {
  FArray<double, 2> Ac0, Ac1, Bc1;
  FArray<double, 1> Aa0, Aa1, Ba1;
  FArray<double, 1> Ab0, Ab1, Bb1;
  FArray<double, 1> Ad0, Ad1, Bd1;
};

struct MsisBaCoeffs {
  FArray<double, 2> Ac0, Ac1, Bc1;
  FArray<double, 1> Aa0, Aa1, Ba1;
  FArray<double, 1> Ab0, Ab1, Bb1;
  FArray<double, 1> Ad0, Ad1, Bd1;
  FArray<double, 1> Ae0, Ae1, Be1;
};

// False at program start; set once the climatology has loaded its coefficients.
inline bool msis_read = false;

}  // namespace tarn
