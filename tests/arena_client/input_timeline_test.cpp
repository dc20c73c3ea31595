// The own tank's input timeline: how far each frame moves it, which ticks
// get inputs, and how late inputs make the lead grow.
#include "arena_client/input_timeline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zk {
namespace {

using namespace std::chrono_literals;

// A timeline already sending (its first input made), standing on tick 100,
// its lead that of a round trip of `rtt_ticks`.
InputTimeline sending(double rtt_ticks = 10.0) {
  // The order matters: the first steer_lead sets the lead outright, the first advance stands the
  // timeline on 100, and take then uses up tick 99, so a test begins with no finished tick waiting
  // for its input.
  InputTimeline t;
  t.steer_lead(rtt_ticks);
  t.advance(1, 100.0);
  // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot be used
  // in a function that returns one.
  EXPECT_TRUE(t.take(InputFrame{}, TankControls{}, 0));
  return t;
}

struct AdvanceCase {
  const char* name;
  uint32_t frame_ticks;    // the engine's fixed ticks in the frame
  double wanted_past_now;  // how far the clock wants the timeline past where it stands, before the frame
  double step;
};

class InputTimelineAdvance : public testing::TestWithParam<AdvanceCase> {};

// The drift is what the clock wants less the frame's own ticks. Under 1.5 it is ignored (2.4 - 1 =
// 1.4); at 1.5 the step is one tick longer or shorter (2.5 gives 2, -0.5 gives 0); far off, the
// timeline jumps to the nearest whole tick, 16.4 giving 16.
TEST_P(InputTimelineAdvance, MovesTheFramesWholeTicksAndATickMoreOrLessOrJumps) {
  const AdvanceCase& c = GetParam();
  InputTimeline t = sending();
  const double before = t.input_tick();
  EXPECT_DOUBLE_EQ(t.advance(c.frame_ticks, before + c.wanted_past_now), c.step);
  EXPECT_DOUBLE_EQ(t.input_tick(), before + c.step);
  EXPECT_EQ(t.input_tick(), std::round(t.input_tick())) << "on a whole tick";
}

// The case names become test names, for which gtest accepts letters, digits and underscores, so no
// spaces here.
INSTANTIATE_TEST_SUITE_P(Table, InputTimelineAdvance,
                         testing::Values(AdvanceCase{"on_time", 1, 1.0, 1.0},
                                         AdvanceCase{"small_drift_ignored", 1, 2.4, 1.0},
                                         AdvanceCase{"a_tick_and_a_half_behind", 1, 2.5, 2.0},
                                         AdvanceCase{"a_tick_and_a_half_ahead", 1, -0.5, 0.0},
                                         AdvanceCase{"a_hitch_caught_up_at_once_in_whole_ticks", 5, 16.4, 16.0},
                                         AdvanceCase{"never_backwards", 0, -5.0, 0.0},
                                         AdvanceCase{"a_144_hz_frame_between_ticks", 0, 0.4, 0.0},
                                         AdvanceCase{"a_30_hz_frame", 2, 2.0, 2.0}),
                         [](const testing::TestParamInfo<AdvanceCase>& p) { return std::string(p.param.name); });

TEST(InputTimeline, TheFirstFrameStandsOnAWholeTick) {
  InputTimeline t;
  // The place is set from the clock, 41.6 rounded to 42, but the step returned is the frame's
  // single tick and not the distance from zero.
  EXPECT_DOUBLE_EQ(t.advance(1, 41.6), 1.0);
  EXPECT_DOUBLE_EQ(t.input_tick(), 42.0);
}

TEST(InputTimeline, EachFinishedTickGetsAnInputAndTheMessageCarriesTheLastFew) {
  InputTimeline t = sending();
  ASSERT_EQ(t.last_input_tick(), 99u) << "the frame that reached 100 drove through 99";
  InputFrame frame;
  frame.throttle = 127;
  // From 100 to 103, which finishes ticks 100, 101 and 102. The one take below gives all three the
  // same input, and the message's fourth frame is tick 99's empty one from sending().
  t.advance(3, t.input_tick() + 3.0);
  const auto inputs = t.take(frame, TankControls{1.0f, 0.0f}, 5);
  ASSERT_TRUE(inputs);
  EXPECT_EQ(inputs->newest_tick, 102u);
  EXPECT_EQ(inputs->acked_snapshot, 5u);
  ASSERT_EQ(inputs->frames.size(), InputTimeline::inputs_per_message) << "the newest few, newest first";
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(inputs->frames[i].throttle, 127) << i;
  EXPECT_EQ(inputs->frames[3].throttle, 0);
  for (uint32_t tick : {100u, 101u, 102u}) EXPECT_FLOAT_EQ(t.controls_for(tick)->throttle, 1.0f) << tick;
  EXPECT_FLOAT_EQ(t.controls_for(99)->throttle, 0.0f);
  EXPECT_FALSE(t.controls_for(103));
  EXPECT_FALSE(t.take(frame, TankControls{}, 5)) << "no tick finished since";
}

TEST(InputTimeline, ALateInputAddsATickOnceARoundTrip) {
  InputTimeline t = sending();
  const Instant t0{};
  // The server was at tick 51 with 50 as its newest input, so inputs come late. A report that
  // counts adds one tick however late it is: the third one, 3 ticks behind, takes the sum from 1
  // to 2.
  t.on_report(50, 51, t0, 100.0);
  EXPECT_DOUBLE_EQ(t.late(), 1.0);
  t.on_report(50, 52, t0 + 200ms, 100.0);
  EXPECT_DOUBLE_EQ(t.late(), 1.0) << "already on its way: the next report waits a round trip";
  t.on_report(50, 53, t0 + 260ms, 100.0);
  EXPECT_DOUBLE_EQ(t.late(), 2.0) << "the round trip (at least 200 ms) and 50 ms after";
  t.on_report(60, 60, t0 + 600ms, 100.0);
  t.on_report(0, 70, t0 + 900ms, 100.0);
  EXPECT_DOUBLE_EQ(t.late(), 2.0) << "on time, or no input yet: nothing late";
  const double lead = t.lead();
  // The same round trip as in sending(), so the late ticks alone can make the lead grow.
  t.steer_lead(10.0);
  EXPECT_GT(t.lead(), lead) << "late ticks lead further";
}

TEST(InputTimeline, TheLeadStartsAtTheRoundTripAndFollowsQuicklyUpAndSlowlyDown) {
  // Both start from a lead of 13, the 10 ticks of round trip and a margin of 3. Round trips of 20
  // and 0 then want 23 and 3, equally far off, so the two steps can be compared directly.
  InputTimeline up = sending(10.0), down = sending(10.0);
  EXPECT_DOUBLE_EQ(up.lead(), 10.0 + InputTimeline::input_margin_ticks);
  up.steer_lead(20.0);
  down.steer_lead(0.0);
  const double grew = up.lead() - 13.0, shrank = 13.0 - down.lead();
  EXPECT_GT(grew, 0.0);
  EXPECT_GT(shrank, 0.0);
  EXPECT_LT(shrank, grew) << "an input too late is one the server goes without";
}

}  // namespace
}  // namespace zk
