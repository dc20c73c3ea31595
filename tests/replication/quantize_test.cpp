/*
 * Checks how floats become whole steps and come back. A table of the ready-made quantizers goes
 * through a round trip from step to float to step, which must lose nothing. The other tests fix
 * the results for single inputs: rounding, clamping at the ends of the range, not-a-number, and
 * angles and hues that wrap instead of clamping.
 */
#include "replication/quantize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace zk {
namespace {

struct Named {
  const char* name;
  Quantizer q;
};

const Named all_quantizers[] = {
    {"position", quantizers::position()}, {"velocity", quantizers::velocity()},
    {"angle", quantizers::angle()},       {"angular velocity", quantizers::angular_velocity()},
    {"hue", quantizers::hue()},           {"small int", quantizers::small_int(1023)},
};

TEST(Quantize, EveryStepSurvivesARoundTrip) {
  std::mt19937 rng(7);
  for (const auto& [name, q] : all_quantizers) {
    std::uniform_int_distribution<int32_t> any(q.min, q.max);
    // The ends and their neighbours are always tried, since clamping or float rounding would show
    // there first.
    std::vector<int32_t> steps = {q.min, q.max, q.min + 1, q.max - 1};
    // A zero outside the range would be clamped to an end and could not come back as itself.
    if (q.contains(0)) steps.push_back(0);
    for (int i = 0; i < 20000; ++i) steps.push_back(any(rng));
    for (int32_t s : steps) ASSERT_EQ(q.quantize(q.dequantize(s)), s) << name << " step " << s;
  }
}

TEST(Quantize, RoundsToTheNearestStepAndClampsOutOfRange) {
  const Quantizer p = quantizers::position();
  // Positions have 8 steps to the pixel: 10 * 8 = 80.
  EXPECT_EQ(p.quantize(10.0f), 80);
  EXPECT_EQ(p.quantize(10.06f), 80);    // 80.48 steps
  EXPECT_EQ(p.quantize(-10.07f), -81);  // -80.56 steps
  EXPECT_EQ(p.quantize(1e9f), p.max);
  EXPECT_EQ(p.quantize(-1e9f), p.min);
  EXPECT_EQ(p.quantize(std::numeric_limits<float>::infinity()), p.max);
  EXPECT_EQ(p.quantize(-std::numeric_limits<float>::infinity()), p.min);
  EXPECT_EQ(quantizers::small_int(5).quantize(-3.0f), 0);
}

TEST(Quantize, NotANumberBecomesZeroOrTheNearestEnd) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(quantizers::velocity().quantize(nan), 0);
  EXPECT_EQ(quantizers::angle().quantize(nan), 0);
  // Zero is not within 5 to 9, so the result is 5, the end closest to it.
  EXPECT_EQ((Quantizer{1.0, 5, 9, false}).quantize(nan), 5);
}

TEST(Quantize, AnglesWrapAroundTheTurn) {
  const Quantizer a = quantizers::angle();
  const float pi = std::numbers::pi_v<float>;
  EXPECT_EQ(a.quantize(0.0f), 0);
  EXPECT_EQ(a.quantize(pi / 2), 16384);
  // A turn has 65536 steps, and negative angles come round from the top: -16384 + 65536 = 49152.
  EXPECT_EQ(a.quantize(-pi / 2), 49152);
  EXPECT_EQ(a.quantize(2 * pi), 0);
  EXPECT_EQ(a.quantize(5 * pi / 2), 16384);
  EXPECT_EQ(a.quantize(-pi), a.quantize(pi));
  // Huge angles wrap without overflowing the rounding.
  EXPECT_TRUE(a.contains(a.quantize(3e38f)));
  // Infinity has no remainder within a turn, so it gets a fixed step of its own.
  EXPECT_EQ(a.quantize(std::numeric_limits<float>::infinity()), a.min);
  // Hue has two steps to the degree and 720 to the turn: 361 degrees is 722 - 720 = 2, and -0.5 is
  // -1 + 720 = 719.
  EXPECT_EQ(quantizers::hue().quantize(361.0f), 2);
  EXPECT_EQ(quantizers::hue().quantize(-0.5f), 719);
}

}  // namespace
}  // namespace zk
