#include "tarn_pp/common/processing_config.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarn {
namespace {

// A fresh record: texts blank-padded to their full lengths, numbers as built
// in (0.1 and 0.3 the doubles nearest them).
TEST(ProcessingConfig, FreshRecordHoldsTheDefaults) {
  const ProcessingConfig config;
  EXPECT_EQ(config.abelmethod.view(), "LIN       ");
  EXPECT_EQ(config.msisfile.view(), "MSIS_coeff.nc" + std::string(67, ' '));
  EXPECT_EQ(config.setting23.view(), std::string(80, ' '));
  EXPECT_EQ(config.setting37.view(), "parallel  ");
  EXPECT_EQ(config.setting21.view(), "egm96.dat" + std::string(71, ' '));
  EXPECT_EQ(config.setting15, 0x1.999999999999ap-4);
  EXPECT_EQ(config.setting41, 0x1.3333333333333p-2);
  EXPECT_EQ(config.setting16, -250000.0);
  EXPECT_EQ(config.setting48, 11);
}

// Assigning a text cuts it to the component's length or pads it with blanks.
TEST(ProcessingConfig, TextAssignmentCutsAndPads) {
  ProcessingConfig config;
  const std::string long_name = std::string(75, 'a') + "bcdefghij";  // 84 characters
  config.msisfile = long_name;
  EXPECT_EQ(config.msisfile.view(), std::string(75, 'a') + "bcdef");
  config.abelmethod = "EXPONENTIALLY";
  EXPECT_EQ(config.abelmethod.view(), "EXPONENTIA");
  config.abelmethod = "EXP";
  EXPECT_EQ(config.abelmethod.view(), "EXP       ");
}

}  // namespace
}  // namespace tarn
