// Frame pacing decisions on a made-up clock: no real sleeping, no timing flakiness.
#include "window/detail/frame_pacer.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

using namespace std::chrono_literals;
using Clock = FramePacer::Clock;

// Runs `frames` frames of `work` each through the pacer, honouring its sleeps;
// returns the time the loop took.
Clock::duration run(FramePacer& pacer, int frames, Clock::duration work, Clock::duration swap_wait = {}) {
  Clock::time_point start{};
  Clock::time_point now = start;
  for (int i = 0; i < frames; ++i) {
    now += work + swap_wait;
    now += pacer.next_sleep(now);
  }
  return now - start;
}

TEST(FramePacer, UnknownRefreshRateMeansSixtyHertz) {
  for (double hz : {0.0, -5.0}) EXPECT_EQ(FramePacer(hz, false).period(), FramePacer(60.0, false).period());
  EXPECT_EQ(FramePacer(144.0, false).period(), std::chrono::duration_cast<Clock::duration>(1s / 144.0));
}

TEST(FramePacer, WithoutVsyncFastFramesAreCappedAtTheRefreshRate) {
  struct Case {
    double hz;
    Clock::duration work;
  } cases[] = {{60, 1ms}, {60, 0ns}, {144, 2ms}, {30, 10ms}};
  for (const Case& c : cases) {
    FramePacer pacer(c.hz, false);
    EXPECT_TRUE(pacer.capping());
    const int frames = 600;
    double seconds = std::chrono::duration<double>(run(pacer, frames, c.work)).count();
    double fps = (frames - 1) / seconds;
    EXPECT_LE(fps, c.hz * 1.001) << c.hz << " Hz";
    EXPECT_GE(fps, c.hz * 0.99) << c.hz << " Hz: fast frames should still reach the refresh rate";
  }
}

TEST(FramePacer, SlowFramesAreNotDelayedFurther) {
  FramePacer pacer(60, false);
  Clock::time_point now{};
  pacer.next_sleep(now);
  for (int i = 0; i < 20; ++i) {
    now += 40ms;  // slower than the 16.7 ms period
    EXPECT_EQ(pacer.next_sleep(now), Clock::duration::zero()) << "frame " << i;
  }
}

TEST(FramePacer, AfterOneLateFrameItDoesNotRushToCatchUp) {
  FramePacer pacer(60, false);
  Clock::time_point now{};
  run(pacer, 10, 1ms);
  now += 1s;  // a long stall
  EXPECT_EQ(pacer.next_sleep(now), Clock::duration::zero());
  // The next fast frame waits again instead of running back-to-back.
  now += 1ms;
  EXPECT_GT(pacer.next_sleep(now), 10ms);
}

TEST(FramePacer, AWorkingVsyncIsLeftAlone) {
  FramePacer pacer(60, true);
  // The swap itself waits for the display: frames come one period apart.
  Clock::time_point now{};
  for (int i = 0; i < 300; ++i) {
    now += pacer.period();
    EXPECT_EQ(pacer.next_sleep(now), Clock::duration::zero()) << "frame " << i;
  }
  EXPECT_FALSE(pacer.capping());
}

TEST(FramePacer, AVsyncThatDoesNotWaitIsDetectedAndCapped) {
  FramePacer pacer(60, true);
  const int frames = 600;
  double seconds = std::chrono::duration<double>(run(pacer, frames, 1ms)).count();
  EXPECT_TRUE(pacer.capping());
  EXPECT_LE((frames - 1) / seconds, 60.5);
}

}  // namespace
}  // namespace zk
