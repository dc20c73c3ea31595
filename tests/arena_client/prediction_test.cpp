#include "arena_client/prediction.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

namespace zk {
namespace {

TEST(OwnTankHistory, ReadsBetweenRecordsAndShiftsWhatFollowsACorrection) {
  OwnTankHistory history;
  for (int t = 10; t <= 20; ++t) history.record(double(t), {{float(t) * 10.0f, 0.0f}, 0.0f, {600.0f, 0.0f}, 0.0f});
  EXPECT_FALSE(history.at(9.0)) << "before the oldest record";
  EXPECT_FALSE(history.at(20.5)) << "after the newest";
  EXPECT_NEAR(history.at(12.5)->position.x, 125.0f, 1e-3f);
  history.shift_from(15.0, {{3.0f, -2.0f}, 0.0f, {0.0f, 0.0f}, 0.0f});
  EXPECT_NEAR(history.at(14.0)->position.x, 140.0f, 1e-3f) << "before the correction: as predicted then";
  EXPECT_NEAR(history.at(16.0)->position.x, 163.0f, 1e-3f);
  EXPECT_NEAR(history.at(16.0)->position.y, -2.0f, 1e-3f);
  // A frame that did not move the clock replaces the record of that tick.
  history.record(20.0, {{999.0f, 0.0f}, 0.0f, {}, 0.0f});
  EXPECT_NEAR(history.at(20.0)->position.x, 999.0f, 1e-3f);
}

TEST(PoseDifference, TurnsTheShortWayAcrossTheWrap) {
  const TankPose a{{0, 0}, 3.1f, {}, 0.0f};
  const TankPose b{{0, 0}, -3.1f, {}, 0.0f};
  EXPECT_NEAR(pose_difference(b, a).rotation, 2.0f * 3.14159265f - 6.2f, 1e-4f);
}

TEST(CorrectionBlend, ShowsACorrectionOverAtMost100msInEvenSteps) {
  CorrectionBlend blend;
  blend.correct({12.0f, 0.0f}, 0.0f);  // the body jumped 12 px; the picture stays
  EXPECT_EQ(blend.offset(), glm::vec2(-12.0f, 0.0f));
  float largest = 0.0f, total = 0.0f;
  int frames = 0;
  while (glm::length(blend.offset()) > 0.0f && frames < 100) {
    const float moved = blend.advance(1.0 / 60.0);
    largest = std::max(largest, moved);
    total += moved;
    ++frames;
  }
  EXPECT_LE(frames, 6) << "100 ms at 60 frames a second";
  EXPECT_NEAR(total, 12.0f, 1e-3f);
  EXPECT_NEAR(largest, 2.0f, 0.01f) << "12 px over six frames";
  EXPECT_EQ(blend.advance(1.0 / 60.0), 0.0f) << "nothing left to show";
}

}  // namespace
}  // namespace zk
