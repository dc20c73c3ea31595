// The fixed tick: whole steps out of frames of any length, a bounded catch-up,
// the fraction between ticks, and a headless app paced at 60 Hz.
#include "base/log_capture.h"
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace zk {
namespace {

TEST(FixedTimestep, FramesOfAnyLengthBecomeWholeTicksAndAFraction) {
  struct Case {
    const char* label;
    std::vector<double> frames;  // seconds
    uint32_t ticks;              // over all frames
    double fraction;
    // Time thrown away by the catch-up limit, summed over the row's frames.
    int64_t dropped_ns;
  };
  const double step = 1.0 / 60.0;
  // In the hitch row the frame holds 60.5 steps: 5 run, 55 whole steps are dropped (55 *
  // 16,666,667 ns) and the half step stays as the fraction. In the 144 Hz row each frame adds 60 /
  // 144 of a tick, so 144 frames make 60.
  const Case cases[] = {
      {"exactly one step a frame", std::vector<double>(60, step), 60, 0.0, 0},
      {"144 Hz frames: 2.4 frames a tick", std::vector<double>(144, 1.0 / 144.0), 60, 0.0, 0},
      {"half a step", {step / 2}, 0, 0.5, 0},
      {"one and a half, twice", {1.5 * step, 1.5 * step}, 3, 0.0, 0},
      {"a frame of zero or less runs nothing", {0.0, -1.0}, 0, 0.0, 0},
      {"5 steps and a quarter: caught up at once", {5.25 * step}, 5, 0.25, 0},
      {"a 1 s hitch: 5 ticks, the rest dropped, the fraction kept",
       {1.0 + 0.5 * step},
       5,
       0.5,
       static_cast<int64_t>(55 * std::llround(1e9 / 60.0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Built anew for each row so no leftover time carries over. The 5 limits the ticks of a single
    // advance(), not of the whole row.
    FixedTimestep t(60.0, 5);
    uint32_t ticks = 0;
    int64_t dropped = 0;
    for (double f : c.frames) {
      const auto a = t.advance(f);
      ticks += a.ticks;
      dropped += a.dropped_ns;
    }
    EXPECT_EQ(ticks, c.ticks);
    // Also guards against rounding: a sum just short of a whole step would give one tick too few
    // and a fraction near 1 instead of 0.
    EXPECT_NEAR(t.fraction(), c.fraction, 1e-6);
    // Allows 1000 ns, since a step of 1/60 s is no whole number of nanoseconds.
    EXPECT_NEAR(static_cast<double>(dropped), static_cast<double>(c.dropped_ns), 1e3);
  }
}

TEST(FixedTick, TheFixedStagesRunAsOftenAsTheFrameHoldsTicksAndSeeTheirNumber) {
  App app;
  app.add_plugin(MinimalPlugins{});
  app.set_fixed_rate(60.0);
  constexpr Stage fixed_physics{"FixedPhysics"};
  app.add_stage_after(Stage::fixed_update, fixed_physics);  // joins the fixed tick
  EXPECT_TRUE(app.schedule().in_fixed_tick(fixed_physics));
  std::vector<std::string> log;
  // Within a fixed stage tick() is the number of the tick being run. It starts at 1 and carries on
  // across frames, so the second update logs 3.
  app.add_system(Stage::fixed_update, "sim",
                 [&](World& w) { log.push_back("sim " + std::to_string(w.resource<FixedTime>().tick())); });
  app.add_system(fixed_physics, "phys", [&](World&) { log.push_back("phys"); });
  // Two decimals hide the tiny rounding error left in the fraction, so the text can be compared
  // exactly.
  app.add_system(Stage::update, "draw",
                 [&](World& w) { log.push_back(fmt::format("draw {:.2f}", w.resource<FixedTime>().fraction())); });
  // 2.5 ticks in one frame: two ticks, each running both fixed stages, then the
  // frame, which sees half a step left over.
  app.set_manual_delta(2.5 / 60.0);
  app.update();
  EXPECT_EQ(log, (std::vector<std::string>{"sim 1", "phys", "sim 2", "phys", "draw 0.50"}));
  log.clear();
  // Half a step more completes the third tick.
  app.set_manual_delta(0.5 / 60.0);
  app.update();
  EXPECT_EQ(log, (std::vector<std::string>{"sim 3", "phys", "draw 0.00"}));
}

TEST(FixedTick, ALongFrameRunsAtMostTheCatchUpAndSaysWhatItDropped) {
  App app;
  app.add_plugin(MinimalPlugins{});
  app.set_fixed_rate(60.0, 4);
  int runs = 0;
  app.add_system(Stage::fixed_update, "sim", [&](World&) { ++runs; });
  // The delta stays set for both updates. Each frame holds 60 ticks, runs 4 and drops 56, so the
  // total dropped is 2 * 56 / 60, about 1.87 s.
  app.set_manual_delta(1.0);  // a one-second hitch
  // Starts before the first update, because the warning is logged only once.
  log::Capture capture;
  app.update();
  app.update();
  EXPECT_EQ(runs, 8) << "4 ticks a frame, not 60";
  EXPECT_NEAR(app.world().resource<FixedTime>().dropped_seconds(), 2 * (1.0 - 4.0 / 60.0), 1e-6);
  const std::vector<std::string> warnings = capture.texts(log::Level::warn);
  ASSERT_EQ(warnings.size(), 1u) << "logged once";
  EXPECT_NE(warnings[0].find("dropped"), std::string::npos) << warnings[0];
}

// CPU time used by the calling thread alone. Time asleep does not count, which is what lets the
// test below tell sleeping from spinning.
double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

TEST(FixedRateRunner, AHeadlessAppTicksAt60HzAndSleepsBetweenTicks) {
  App app;
  app.add_plugin(MinimalPlugins{});
  std::vector<double> frame_deltas;
  const auto started = std::chrono::steady_clock::now();
  app.add_system(Stage::update, "tick", [&](World& w) {
    frame_deltas.push_back(w.resource<Time>().delta_seconds_f64());
    // Measured on the real clock, because the frame delta is always one nominal step and says
    // nothing about pacing. The run ends with the first tick at or past one second.
    if (std::chrono::steady_clock::now() - started >= std::chrono::seconds(1)) send_event(w, AppExit{0});
  });
  app.set_runner(fixed_rate_runner(60.0));
  // Read right before run(), so building the app is not counted.
  const double cpu_before = thread_cpu_seconds();
  const Result<int> code = app.run();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double cpu = thread_cpu_seconds() - cpu_before;
  ASSERT_TRUE(code);
  // About 60 frames in the second (loose: shared machines and sanitizers are slow).
  EXPECT_GE(frame_deltas.size(), 45u);
  // A runner that did not wait between ticks would go far beyond this in a second; the bound
  // leaves 10% above 60.
  EXPECT_LE(frame_deltas.size(), 66u);
  // Compared as equal doubles: the delta is the step itself, not the measured time between two
  // ticks, which would vary.
  for (double dt : frame_deltas) EXPECT_DOUBLE_EQ(dt, 1.0 / 60.0) << "every frame is one step";
  EXPECT_LT(cpu, wall * 0.5) << "the runner sleeps rather than spins: " << cpu << " s of CPU in " << wall << " s";
}

// A hitch far longer than the catch-up bound: the runner starts counting again
// from after it, rather than running the ticks it missed back to back (the
// spiral the bound is there to stop).
TEST(FixedRateRunner, AfterAHitchTheBacklogIsDroppedNotRunBackToBack) {
  App app;
  app.add_plugin(MinimalPlugins{});
  using SteadyClock = std::chrono::steady_clock;
  std::vector<SteadyClock::time_point> frames;
  SteadyClock::time_point hitch_over{};
  const auto started = SteadyClock::now();
  app.add_system(Stage::update, "tick", [&](World& w) {
    frames.push_back(SteadyClock::now());
    if (frames.size() == 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // 30 ticks at 60 Hz
      hitch_over = SteadyClock::now();
    }
    if (SteadyClock::now() - started >= std::chrono::milliseconds(900)) send_event(w, AppExit{0});
  });
  app.set_runner(fixed_rate_runner(60.0, 5));
  log::Capture capture;
  ASSERT_TRUE(app.run());
  ASSERT_GT(frames.size(), 6u);
  // Within a tick and a half of the hitch's end: the frame that ends it, and
  // one more at most, not the thirty it missed.
  size_t soon = 0;
  for (const auto& t : frames)
    if (t > hitch_over && t - hitch_over < std::chrono::milliseconds(25)) ++soon;
  EXPECT_LE(soon, 2u);
  const std::vector<std::string> warnings = capture.texts(log::Level::warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("dropped the backlog"), std::string::npos) << warnings[0];
}

}  // namespace
}  // namespace zk
