// The record of processing settings each driver owns for its run. Only
// `abelmethod` and `msisfile` are read by the processing; the other settings
// carry their built-in defaults and belong to the record all the same.
// Fails: nothing (a record of values).
#pragma once

#include <cstdint>

#include "tarn_utils/common/fixed_text.hpp"

namespace tarn {

struct ProcessingConfig {
  std::int32_t setting01 = 1;
  std::int32_t setting02 = 1;
  std::int32_t setting03 = 1;
  std::int32_t setting04 = 1;
  std::int32_t setting05 = 0;
  FixedText<10> setting06{"WO"};
  FixedText<10> setting07{"slpoly"};
  double setting08 = 3000.0;
  double setting09 = 3000.0;
  double setting10 = 2000.0;
  double setting11 = -1000.0;
  double setting12 = 25000.0;
  double setting13 = 0.0;
  double setting14 = -2000.0;
  double setting15 = 0.1;
  double setting16 = -250000.0;
  std::int32_t setting17 = 3;
  double setting18 = 200.0;
  std::int32_t setting19 = 1;
  std::int32_t setting20 = 0;
  // Geoid coefficient and correction-coefficient file names (unread: the
  // drivers pass DriverSettings::efile and cfile to the Earth model).
  FixedText<80> setting21{"egm96.dat"};
  FixedText<80> setting22{"corrcoef.dat"};
  FixedText<80> setting23{};
  FixedText<10> setting24{"GMSIS"};
  FixedText<10> setting25{"so"};
  // Abel integral of the model bending angle: a value whose first three
  // characters are "EXP" selects the exponential form, anything else the linear one.
  FixedText<10> abelmethod{"LIN"};
  // Refractivity-coefficient file; the climatology may overwrite it with the
  // path under which it found the file.
  FixedText<80> msisfile{"MSIS_coeff.nc"};
  FixedText<80> setting28{"MSIS_coeff.nc"};
  FixedText<80> setting29{"n/a"};
  double setting30 = 0.0;
  double setting31 = 0.0;
  double setting32 = 100.0;
  double setting33 = 0.0;
  double setting34 = 0.0;
  std::int32_t setting35 = 3;
  double setting36 = 1000.0;
  FixedText<10> setting37{"parallel"};
  std::int32_t setting38 = 2;
  double setting39 = 20000.0;
  double setting40 = 70000.0;
  double setting41 = 0.3;
  double setting42 = 2000.0;
  double setting43 = 20.0;
  double setting44 = 2000.0;
  double setting45 = 50000.0;
  double setting46 = 35000.0;
  double setting47 = 12000.0;
  std::int32_t setting48 = 11;
  double setting49 = -0.5;
  double setting50 = 150000.0;
  double setting51 = 50.0;
  double setting52 = 20000.0;
};

}  // namespace tarn
