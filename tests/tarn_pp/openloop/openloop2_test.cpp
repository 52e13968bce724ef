#include "tarn_pp/openloop/tarn_pp_openloop2.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tarn_pp/common/tarn_pp_constants.hpp"
#include "tarn_utils/messages/messages.hpp"

namespace tarn {
namespace {

constexpr std::int32_t OL = 1, NB = 2, NBV = 4, EST = 128, ESTV = 256;

// One occultation in test units: both carrier frequencies equal the speed of
// light, so a wavelength is 1 m and phases in metres count cycles. The
// positions are zero, so geometric times equal the sample times.
struct Occ {
  std::vector<double> t, l1, l2, lm;
  std::vector<std::int32_t> lcf;
  std::int32_t ol_dir = -1;
  double f1 = c_light, f2 = c_light;

  explicit Occ(std::size_t n, double dt = 0.1) : t(n), l1(n, 0.0), l2(n, 0.0), lm(n, 0.0), lcf(n, 0) {
    for (std::size_t i = 0; i < n; ++i) t[i] = 100.0 + dt * static_cast<double>(i);
  }
  std::size_t n() const { return t.size(); }
  void run() {
    const auto m = static_cast<std::int32_t>(n());
    PositionArray r_leo({m, 3}, 0.0), r_gns({m, 3}, 0.0);
    tarn_pp_openloop2(t, l1, l2, lm, r_leo, r_gns, ol_dir, lcf, f1, f2);
  }
};

class OpenLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    messages::reset_for_testing();
    messages::msg_mode = msg_quiet;
    messages::msg_mode_read = true;
    navbit::gpsfl = navbit::gpsfl_start;
  }
  // Runs the correction in verbose mode and returns what it printed.
  static std::string run_verbose(Occ& o) {
    messages::msg_mode = msg_verbose;
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    o.run();
    std::fflush(stdout);
    messages::msg_mode = msg_quiet;
    return ::testing::internal::GetCapturedStdout();
  }
};

// Step rules on a closed-loop occultation (no open-loop sample): every L1
// step is brought into [-1/4, 1/4) cycle, every L2 step into [-1/2, 1/2).
TEST_F(OpenLoop, ClosedLoopStepsFollowHalfAndFullCycleRules) {
  Occ o(6, 1.0);
  o.l1 = {0.0, 0.30, 0.62, 1.10, 1.36, 0.85};
  o.l2 = {0.0, 0.30, 0.62, 1.10, 1.36, 0.85};
  o.run();
  // Worked by hand: each L1 step (against the corrected sample before it)
  // minus the nearest multiple of 1/2, each L2 step minus the nearest multiple
  // of 1, accumulated from sample 1. L1 steps 0.30, 0.82, 1.48, 1.76, 1.49
  // become -0.20, -0.18, -0.02, -0.24, -0.01.
  const double e1[] = {0.0, -0.20, -0.38, -0.40, -0.64, -0.65};
  const double e2[] = {0.0, 0.30, 0.62, 1.10, 1.36, 1.85};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(o.l1[i], e1[i], 1e-12) << "sample " << i + 1;
    EXPECT_NEAR(o.l2[i], e2[i], 1e-12) << "sample " << i + 1;
  }
}

TEST_F(OpenLoop, RuleBoundaries) {
  struct Case {
    double step1, want1, step2, want2;
  } cases[] = {
      {0.2499999, 0.2499999, 0.4999999, 0.4999999},     {0.2500001, -0.2499999, 0.5000001, -0.4999999},
      {-0.2499999, -0.2499999, -0.4999999, -0.4999999}, {-0.2500001, 0.2499999, -0.5000001, 0.4999999},
      {1.7600000, 0.2600000 - 0.5, 3.2600000, 0.26},
  };
  for (const auto& c : cases) {
    Occ o(2, 1.0);
    o.l1 = {5.0, 5.0 + c.step1};
    o.l2 = {-3.0, -3.0 + c.step2};
    o.lm = {1.25, 1.25};
    o.run();
    EXPECT_NEAR(o.l1[1] - o.l1[0], c.want1, 1e-9) << c.step1;
    EXPECT_NEAR(o.l2[1] - o.l2[0], c.want2, 1e-9) << c.step2;
    EXPECT_NEAR(o.l1[0], 5.0, 1e-12);
  }
}

// Steps of exactly a quarter cycle on L1 and half a cycle on L2 (exact in
// radians: with the test frequencies k is 2 pi to the last bit) lie on the
// open end of the rules' ranges and come back negated; the negative ones stay.
TEST_F(OpenLoop, ExactRuleBoundaries) {
  struct Case {
    double step1, want1, step2, want2;
  } cases[] = {{0.25, -0.25, 0.5, -0.5}, {-0.25, -0.25, -0.5, -0.5}};
  for (const auto& c : cases) {
    Occ o(2, 1.0);
    o.l1 = {0.0, c.step1};
    o.l2 = {0.0, c.step2};
    o.run();
    EXPECT_EQ(o.l1[1], c.want1) << c.step1;
    EXPECT_EQ(o.l2[1], c.want2) << c.step2;
  }
}

// An open-loop sample whose supplied bit is not valid breaks the whole-cycle
// chain on both sides: the sample after it takes the half-cycle rule even
// though its own bit is valid, so a half cycle left in it (here a bit flip the
// supplied bits do not show) is unwrapped. Bits follow the Thue-Morse
// sequence and correlate at lag 0 only.
TEST_F(OpenLoop, InvalidBitBetweenValidOnesTakesHalfCycleRule) {
  Occ o(40);
  std::vector<double> t1(40);
  for (int s = 1; s <= 40; ++s) {
    const std::size_t i = static_cast<std::size_t>(s - 1);
    o.lm[i] = 50.0 + 0.3 * s;
    t1[i] = o.lm[i] + 0.01 * s;
    o.l1[i] = t1[i];
    if (s >= 11) {
      const int bit = std::popcount(static_cast<unsigned>(s)) & 1;
      o.l1[i] += 0.5 * bit + 0.5 * (s == 26);  // navigation bit, and an unknown flip at 26
      o.lcf[i] = OL | (bit ? NB : 0) | (s == 25 ? 0 : NBV);
    }
  }
  const auto in = o.lcf;
  o.run();
  ASSERT_EQ(o.lcf, in) << "the supplied bits are used at lag 0";
  // The join puts sample 11 on sample 10; the true step there is 0.01 m.
  for (int s = 1; s <= 40; ++s) {
    const double want = t1[static_cast<std::size_t>(s - 1)] - (s >= 11 ? 0.01 : 0.0);
    EXPECT_NEAR(o.l1[static_cast<std::size_t>(s - 1)], want, 1e-9) << "sample " << s;
  }
}

// Half-cycle steps at samples 10 and 20, one supplied bit change at 15: lags
// +5 and -5 match equally (1/sqrt 2); the more negative wins and the flag
// words move by it. Words that receive no moved value lose their validity.
TEST_F(OpenLoop, CorrelationTieGoesToNegativeLagAndWordsMove) {
  Occ o(30);
  for (std::size_t i = 0; i < 30; ++i) {
    const int s = static_cast<int>(i) + 1;
    o.l1[i] = 0.5 * (s >= 10) + 0.5 * (s >= 20);
    o.lcf[i] = (s << 16) | OL | NBV | (s >= 15 ? NB : 0);
  }
  const auto in = o.lcf;
  const std::string out = run_verbose(o);
  EXPECT_NE(out.find("Navbit correllation area:          100.0          102.9\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Max. navbit correlation:    0.707 at   -5\n"), std::string::npos) << out;
  for (int s = 1; s <= 30; ++s) {
    const std::int32_t want = s <= 5 ? (in[s - 1] & ~NBV) : in[s - 6];
    EXPECT_EQ(o.lcf[s - 1], want) << "word " << s;  // no estimation either
  }
}

// No supplied bit change: every correlation is 0, the best lag is -10, the
// words move ten places up and the bits are estimated; words 1..10 lose their
// supplied validity. With fewer than ten samples nothing moves.
TEST_F(OpenLoop, NoSuppliedBitsMoveWordsByMinusTen) {
  {
    Occ o(25);
    for (std::size_t i = 0; i < 25; ++i) o.lcf[i] = (static_cast<int>(i + 1) << 16) | NBV;
    const auto in = o.lcf;
    const std::string out = run_verbose(o);
    EXPECT_NE(out.find("Max. navbit correlation:    0.000 at  -10\n"), std::string::npos) << out;
    for (int s = 1; s <= 25; ++s) EXPECT_EQ(o.lcf[s - 1], s <= 10 ? (in[s - 1] & ~NBV) : in[s - 11]) << s;
  }
  {
    Occ o(3);
    o.lcf = {NBV | 8, NBV, NBV | NB};
    o.run();
    EXPECT_EQ(o.lcf, (std::vector<std::int32_t>{8, 0, NB}));
  }
}

// One supplied bit change at the first of two L1 steps of x and y cycles
// (both below half a cycle): the half-cycle measures are 2x and 2y, so the
// correlation at lag 0 is x / sqrt(x^2 + y^2) and every other lag gives 0.
// 0.6 in 64 bits, and 0.60000001, lie below the single-precision threshold
// 0.6000000238418579 and the bits are estimated; 0.60000004 and 0.61 keep the
// supplied bits.
TEST_F(OpenLoop, CorrelationThreshold) {
  struct Case {
    double first_step, second_step;
    bool estimated;
  } cases[] = {
      {0.30, 0.4, true},            // 0.6
      {0.30, 0.39999999, true},     // 0.6000000096
      {0.30, 0.3999999583, false},  // 0.6000000400
      {0.31, 0.4, false},           // 0.6125
  };
  for (const auto& c : cases) {
    Occ o(30);
    for (std::size_t i = 0; i < 30; ++i) {
      const int s = static_cast<int>(i) + 1;
      o.l1[i] = c.first_step * (s >= 10) + c.second_step * (s >= 22);
      o.lcf[i] = OL | NBV | (s >= 10 ? NB : 0);
    }
    o.run();
    int with_est = 0;
    for (auto w : o.lcf) with_est += (w & ESTV) ? 1 : 0;
    EXPECT_EQ(with_est, c.estimated ? 30 : 0) << c.first_step << " " << c.second_step;
  }
}

// Thue-Morse bits: no shift of them matches themselves, so the supplied bits
// correlate at lag 0 only.
int thue_morse(int s) { return std::popcount(static_cast<unsigned>(s)) & 1; }

// Open-loop area whose first samples carry a navigation bit that is not
// removed (no valid supplied bit there), plus an offset and full-cycle jumps.
// The corrected phases equal the truth in the closed-loop part and the truth
// plus the junction step in the open-loop part: no half cycle is left.
TEST_F(OpenLoop, JunctionAndAnchorLeaveNoHalfCycle) {
  struct Case {
    std::int32_t ol_dir;
    int ol_first, ol_last, valid_from;
  } cases[] = {{-1, 11, 60, 14}, {1, 1, 50, 4}, {-1, 11, 60, 11}, {1, 1, 50, 1}};
  for (const auto& c : cases) {
    Occ o(60);
    o.ol_dir = c.ol_dir;
    std::vector<double> t1(60), t2(60);
    for (int s = 1; s <= 60; ++s) {
      const std::size_t i = static_cast<std::size_t>(s - 1);
      o.lm[i] = 100.0 + 0.2 * s;
      t1[i] = o.lm[i] + 0.01 * s;
      t2[i] = o.lm[i] - 0.013 * s;
      o.l1[i] = t1[i];
      o.l2[i] = t2[i];
      if (s >= c.ol_first && s <= c.ol_last) {
        const int bit = s < c.valid_from + 3 && s < c.ol_first + 3 ? 1 : thue_morse(s);
        const int full1 = (s >= c.ol_first + 20) - 2 * (s >= c.ol_first + 33);
        const int full2 = 3 * (s >= c.ol_first + 27);
        o.l1[i] += 0.3 + 0.5 * bit + full1;
        o.l2[i] += -0.7 + full2;
        o.lcf[i] = OL | (bit ? NB : 0) | (s >= c.valid_from ? NBV : 0);
      }
    }
    const auto in = o.lcf;
    o.run();
    EXPECT_EQ(o.lcf, in) << "the bits correlate at lag 0 and are not estimated";
    // Junction step of the truth, which the join cannot know.
    const int a = c.ol_dir == -1 ? c.ol_first - 1 : c.ol_last + 1;
    const int b = c.ol_dir == -1 ? c.ol_first : c.ol_last;
    const double j1 = (t1[a - 1] - o.lm[a - 1]) - (t1[b - 1] - o.lm[b - 1]);
    const double j2 = (t2[a - 1] - o.lm[a - 1]) - (t2[b - 1] - o.lm[b - 1]);
    for (int s = 1; s <= 60; ++s) {
      const bool open = s >= c.ol_first && s <= c.ol_last;
      EXPECT_NEAR(o.l1[s - 1], t1[s - 1] + (open ? j1 : 0.0), 1e-9) << "L1 sample " << s << " ol_dir " << c.ol_dir;
      EXPECT_NEAR(o.l2[s - 1], t2[s - 1] + (open ? j2 : 0.0), 1e-9) << "L2 sample " << s << " ol_dir " << c.ol_dir;
    }
  }
}

// Samples without a valid model phase take no part: the others come back as
// if those samples did not exist, the missing ones as pp_missing_value, with
// one warning (exit status 1).
TEST_F(OpenLoop, MissingModelPhaseIsLeftOut) {
  Occ full(40);
  for (int s = 1; s <= 40; ++s) {
    const std::size_t i = static_cast<std::size_t>(s - 1);
    full.lm[i] = 20.0 + 0.1 * s;
    full.l1[i] = full.lm[i] + 0.02 * s + (s > 15 ? 0.3 + 0.5 * thue_morse(s) + (s > 30) : 0.0);
    full.l2[i] = full.lm[i] + 0.01 * s + (s > 15 ? 0.8 : 0.0);
    full.lcf[i] = s > 15 ? (OL | NBV | (thue_morse(s) ? NB : 0)) : 0;
  }
  Occ reference = full;
  reference.run();
  ASSERT_EQ(msg_exit_status, 0);

  const std::size_t gaps[] = {7, 15, 24};  // 0-based positions to spoil
  Occ spoiled(43);
  std::vector<std::size_t> where;
  for (std::size_t i = 0, j = 0; i < 43; ++i) {
    if (std::find(std::begin(gaps), std::end(gaps), i) != std::end(gaps)) {
      spoiled.t[i] = full.t[j > 0 ? j - 1 : 0] + 0.05;
      spoiled.l1[i] = 1e9;
      spoiled.l2[i] = -1e9;
      spoiled.lm[i] = i == 15 ? std::numeric_limits<double>::quiet_NaN() : pp_missing_value;
      spoiled.lcf[i] = 7;
    } else {
      spoiled.t[i] = full.t[j];
      spoiled.l1[i] = full.l1[j];
      spoiled.l2[i] = full.l2[j];
      spoiled.lm[i] = full.lm[j];
      spoiled.lcf[i] = full.lcf[j];
      where.push_back(i);
      ++j;
    }
  }
  messages::msg_mode = msg_normal;
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  spoiled.run();
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(msg_exit_status, 1);
  EXPECT_NE(out.find("3 of 43 samples have no valid model phase"), std::string::npos) << out;
  for (std::size_t j = 0; j < where.size(); ++j) {
    EXPECT_EQ(spoiled.l1[where[j]], reference.l1[j]);
    EXPECT_EQ(spoiled.l2[where[j]], reference.l2[j]);
    EXPECT_EQ(spoiled.lcf[where[j]], reference.lcf[j]);
  }
  for (std::size_t g : gaps) {
    EXPECT_EQ(spoiled.l1[g], pp_missing_value);
    EXPECT_EQ(spoiled.l2[g], pp_missing_value);
    EXPECT_EQ(spoiled.lcf[g], 7);
  }
}

TEST_F(OpenLoop, FewerThanTwoValidSamplesGiveNoCorrection) {
  Occ o(4);
  o.lm = {pp_missing_value, 3.0, std::numeric_limits<double>::infinity(), pp_missing_value};
  o.l1 = {1.0, 2.0, 3.0, 4.0};
  messages::msg_mode = msg_normal;
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  o.run();
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The same words as for a few missing samples, with both counts.
  EXPECT_EQ(out,
            " \nWARNING:  3 of 4 samples have no valid model phase; fewer than two have one, so nothing is "
            "corrected and every phase is set to missing\n");
  EXPECT_EQ(msg_exit_status, 1);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(o.l1[i], pp_missing_value);
    EXPECT_EQ(o.l2[i], pp_missing_value);
  }
}

// Window lengths from the sample spacing: w is the integer nearest 4 s over
// the spacing, halves away from zero (8 s gives 1, 1.5 s gives 3); spacings
// above 8 s give w = 0 with an open-loop area at the start, and a spacing so
// small that w exceeds any integer gives the whole area. Nothing is read
// outside the data and the diagnostics show times of the data.
TEST_F(OpenLoop, WindowLength) {
  struct Case {
    double dt;
    std::int32_t ol_dir;
    int ol_first;
    const char* area;
  } cases[] = {
      {10.0, -1, 1, "Navbit correllation area:          100.0          100.0\n"},
      {10.0, 1, 1, "Navbit correllation area:          130.0          130.0\n"},
      {1e-300, -1, 1, "Navbit correllation area:          100.0          100.0\n"},
      {8.0, -1, 2, "Navbit correllation area:          108.0          108.0\n"},
      {1.5, -1, 1, "Navbit correllation area:          100.0          103.0\n"},
      {1.5, 1, 1, "Navbit correllation area:          101.5          104.5\n"},
  };
  for (const auto& c : cases) {
    Occ o(4, c.dt);
    o.ol_dir = c.ol_dir;
    for (int s = c.ol_first; s <= 4; ++s) o.lcf[static_cast<std::size_t>(s - 1)] = OL;
    o.l1 = {0.0, 0.5, 0.5, 0.0};
    const std::string out = run_verbose(o);
    EXPECT_NE(out.find(c.area), std::string::npos) << out;
    EXPECT_NE(out.find("Max. navbit correlation:    0.000 at  -10\n"), std::string::npos) << out;
  }
}

// The correction's time axis is each sample's geometric time from its own row
// of positions, also when a sample without a model phase is left out: with
// the GNSS satellite row light seconds away along x, sample s (from 0) at
// 100 + 0.1 s has the geometric time 99 - 0.9 s. The first sample is left
// out, so the window (4 s over the spacing 0.9 s: 4 samples) runs over
// samples 1..4, at 98.1 and 95.4 s.
TEST_F(OpenLoop, WindowInGeometricTimeOfEachRow) {
  Occ o(12);
  for (auto& w : o.lcf) w = OL;
  o.lm[0] = pp_missing_value;
  PositionArray r_leo({12, 3}, 0.0), r_gns({12, 3}, 0.0);
  for (std::int64_t row = 1; row <= 12; ++row) r_gns(row, 1) = c_light * static_cast<double>(row);
  messages::msg_mode = msg_verbose;
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  tarn_pp_openloop2(o.t, o.l1, o.l2, o.lm, r_leo, r_gns, o.ol_dir, o.lcf, o.f1, o.f2);
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Navbit correllation area:           98.1           95.4\n"), std::string::npos) << out;
}

// Geometric time: the sample time less the light time along the straight
// line between the satellites, whichever way round they are given.
TEST(GeometricTime, LightTimeAlongTheLineOfSight) {
  struct Case {
    const char* what;
    double t;
    Vector3 r_leo, r_gns;
    double want;  // worked out in exact decimal arithmetic
  } cases[] = {
      {"half a light second along x", 100.0, {7.0e6, 0.0, 0.0}, {7.0e6 + 149896229.0, 0.0, 0.0}, 99.5},
      {"26000 km along (3, 4, 12)", 1000.0, {1.0e6, -2.0e6, 3.0e6}, {7.0e6, 6.0e6, 27.0e6}, 999.91327333524848},
      {"the same, satellites swapped", 1000.0, {7.0e6, 6.0e6, 27.0e6}, {1.0e6, -2.0e6, 3.0e6}, 999.91327333524848},
      {"both at one point", -5.25, {1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}, -5.25},
  };
  for (const auto& c : cases) EXPECT_NEAR(geometric_time(c.t, c.r_leo, c.r_gns), c.want, 1e-12) << c.what;
}

// ---------------------------------------------------------------------------
// Navigation-bit estimation.

TEST_F(OpenLoop, NavbitEstimationSteps) {
  const double pi = 3.141592653589793;
  struct Case {
    const char* what;
    std::vector<double> tg, ph;
    std::vector<std::int32_t> want;  // estimated bits of the words
  } cases[] = {
      {"one sample", {0.005}, {0.0}, {ESTV}},
      {"one period", {0.001, 0.009, 0.018}, {0.0, pi, 0.0}, {ESTV, ESTV, ESTV}},
      {"quarter cycles keep, half and 1.5 cycles flip",
       {0.01, 0.03, 0.05, 0.07, 0.09, 0.11},
       {0.0, 0.49 * pi, 0.49 * pi + pi, 0.49 * pi + 4.0 * pi, 0.49 * pi + 6.0 * pi, 0.49 * pi + 6.0 * pi - 0.52 * pi},
       {ESTV, ESTV, ESTV | EST, ESTV, ESTV, ESTV | EST}},
      {"a step of exactly a quarter cycle keeps", {0.01, 0.03}, {pi / 2.0, 0.0}, {ESTV, ESTV}},
      {"negative times fall into negative periods", {-0.005, 0.005}, {0.0, pi}, {ESTV, ESTV | EST}},
      {"a flip is not undone in the same period", {0.01, 0.03, 0.035}, {0.0, pi, 0.0}, {ESTV, ESTV | EST, ESTV | EST}},
  };
  for (const auto& c : cases) {
    std::vector<std::int32_t> lcf(c.tg.size(), 0);
    tarn_pp_internal_navbit(c.tg, c.ph, lcf, 1575420000.0);
    EXPECT_EQ(lcf, c.want) << c.what;
  }
  // Bits already set stay set.
  std::vector<std::int32_t> lcf = {EST | 5, 3};
  tarn_pp_internal_navbit(std::vector<double>{0.01, 0.03}, std::vector<double>{0.0, 0.0}, lcf, 1.0);
  EXPECT_EQ(lcf, (std::vector<std::int32_t>{EST | ESTV | 5, ESTV | 3}));
}

// The period is 0.02 s (single precision) until a call sees an L1 frequency
// above 1575420000 Hz; from then on it is 0.01 s for the rest of the run.
TEST_F(OpenLoop, NavbitPeriodSwitchIsSticky) {
  const double pi = 3.141592653589793;
  const std::vector<double> tg = {0.005, 0.015}, ph = {0.0, pi};
  struct Call {
    double f_l1;
    double period_after;
    std::int32_t second_word;
  } calls[] = {
      {1575420000.0, 0.019999999552965164, ESTV},
      {1575420000.0000002, 0.009999999776482582, ESTV | EST},
      {1227600000.0, 0.009999999776482582, ESTV | EST},
  };
  for (const auto& c : calls) {
    std::vector<std::int32_t> lcf(2, 0);
    tarn_pp_internal_navbit(tg, ph, lcf, c.f_l1);
    EXPECT_EQ(navbit::gpsfl, c.period_after) << c.f_l1;
    EXPECT_EQ(lcf[1], c.second_word) << c.f_l1;
  }
  // No samples: only the period may change.
  navbit::gpsfl = navbit::gpsfl_start;
  tarn_pp_internal_navbit({}, {}, {}, 1.6e9);
  EXPECT_EQ(navbit::gpsfl, 0.009999999776482582);
}

}  // namespace
}  // namespace tarn
