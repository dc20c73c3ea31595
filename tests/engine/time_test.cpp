/*
 * Checks timers ticked by hand and the Time resource as app updates advance it. Timer tests look
 * at the finish report and at what is left over after it; Time tests use a fixed delta for exact
 * results and the real clock for loose bounds.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

// Five ticks reach about 0.083 s and the sixth lands right on 0.1 s, where a small rounding error
// could delay the finish to the seventh.
TEST(Timer, OneShotFinishesOnTheSixthSixtiethReportsOnceNoSurplus) {
  Timer t(0.1f, TimerMode::once);
  const float dt = 1.0f / 60.0f;
  int finished_on = 0, reports = 0;
  for (int i = 1; i <= 12; ++i) {
    t.tick(dt);
    if (t.just_finished()) {
      ++reports;
      finished_on = i;
    }
    if (i < 6) {
      EXPECT_FALSE(t.finished()) << "advance " << i;
    }
  }
  EXPECT_EQ(finished_on, 6);
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(t.finished());
  EXPECT_EQ(t.elapsed_ns(), t.duration_ns()) << "a one-shot stops at its duration";
  t.reset();
  EXPECT_FALSE(t.finished());
  EXPECT_EQ(t.elapsed_secs(), 0.0f);
}

TEST(Timer, RepeatingReportsCompletedPeriodsAndKeepsTheRest) {
  struct Case {
    float period, advance;
    uint32_t periods;
    float keeps;
  };
  // 1.3 s holds two periods of 0.5 and keeps 0.3. Landing exactly on a period counts as finishing
  // it and keeps nothing.
  for (Case c :
       {Case{0.5f, 1.3f, 2, 0.3f}, Case{0.5f, 0.2f, 0, 0.2f}, Case{0.5f, 0.5f, 1, 0.0f}, Case{1.0f, 3.25f, 3, 0.25f}}) {
    Timer t(c.period, TimerMode::repeating);
    t.tick(c.advance);
    EXPECT_EQ(t.times_finished_this_tick(), c.periods) << c.period << " by " << c.advance;
    EXPECT_EQ(t.just_finished(), c.periods > 0);
    EXPECT_NEAR(t.elapsed_secs(), c.keeps, 1e-6f);
  }
  Timer t(0.5f, TimerMode::repeating);
  t.tick(0.6f);
  t.tick(0.1f);
  EXPECT_FALSE(t.just_finished()) << "the report lasts one advance";
  EXPECT_NEAR(t.elapsed_secs(), 0.2f, 1e-6f);
}

TEST(Time, ManualDeltaAdvancesEveryFrame) {
  App app;
  app.add_plugin(MinimalPlugins{});
  // 0.25 is exact in binary, so four frames add up to exactly 1.0.
  app.set_manual_delta(0.25);
  for (int i = 0; i < 4; ++i) app.update();
  const auto& t = app.world().resource<Time>();
  EXPECT_EQ(t.delta_seconds(), 0.25f);
  EXPECT_DOUBLE_EQ(t.elapsed_seconds(), 1.0);
  EXPECT_EQ(t.frame_count(), 4u);
}

TEST(Time, RealClockStartsAtZeroThenMovesForward) {
  App app;
  app.add_plugin(MinimalPlugins{});
  app.update();
  EXPECT_EQ(app.world().resource<Time>().delta_seconds(), 0.0f);
  app.update();
  // Two updates may read the same clock value, so zero is allowed here.
  EXPECT_GE(app.world().resource<Time>().delta_seconds(), 0.0f);
  EXPECT_GE(app.world().resource<Time>().elapsed_seconds(), 0.0);
}

}  // namespace
}  // namespace zk
