// Test support for the Earth model: each test is a fresh run in an empty
// working folder, without the environment variables of the geoid files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tarn_utils/coordinates/earth_geoid.hpp"
#include "tarn_utils/messages/messages.hpp"

namespace tarn::test_support {

// Geopotential records that cancel the even zonal terms added after reading,
// so that the geopotential sum is exactly zero.
inline constexpr const char* zero_geopotential =
    "2 0 -0.00048416677498352203 0\n"
    "4 0 7.9030373351e-07 0\n"
    "6 0 -1.6872496115138827e-09 0\n"
    "8 0 3.460524683954118e-12 0\n"
    "10 0 -2.650022257475667e-15 0\n";

class FreshEarthRun : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    char templ[] = "/tmp/earth_test_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    std::filesystem::current_path(dir_);
    clear();
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    clear();
  }
  std::filesystem::path old_, dir_;

 private:
  static void clear() {
    unsetenv("GEOPOT_COEF");
    unsetenv("GEOPOT_CORR");
    unsetenv("TARN_MSG_MODE");
    messages::reset_for_testing();
    earthmod::reset_for_testing();
  }
};

}  // namespace tarn::test_support
