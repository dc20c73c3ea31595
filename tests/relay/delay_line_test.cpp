// The delay line alone, on made-up times: when each datagram leaves and in
// which order, with no socket and no clock.
#include "relay/delay_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zk {
namespace {

using namespace std::chrono_literals;

const Instant t0{};
const Clock::duration hold = 20ms;

Decision after(Clock::duration delay) {
  Decision d;
  d.delay = std::chrono::duration_cast<std::chrono::microseconds>(delay);
  return d;
}

std::vector<uint8_t> bytes(uint8_t n) { return {n}; }

// Steps the line 100 µs at a time to `until`; each departure as "<flow>:<byte>@<ms>".
std::vector<std::string> drain(DelayLine& line, Instant from, Instant until) {
  std::vector<std::string> out;
  std::vector<Departure> due;
  for (Instant now = from; now <= until; now += 100us) {
    due.clear();
    line.take_due(now, due);
    const auto ms = std::chrono::duration<double, std::milli>(now - t0).count();
    for (const auto& d : due)
      out.push_back(std::to_string(d.flow) + ":" + std::to_string(d.bytes[0]) + "@" + std::to_string(int(ms)));
  }
  return out;
}

TEST(DelayLine, JitterNeverOvertakesWithinAFlow) {
  DelayLine line;
  // Datagram 1 draws a long delay, 2 and 3 short ones: they wait for 1.
  line.schedule(1, t0, after(30ms), hold, bytes(1));
  line.schedule(1, t0 + 1ms, after(5ms), hold, bytes(2));
  line.schedule(1, t0 + 2ms, after(40ms), hold, bytes(3));
  // Another flow is not held up by flow 1.
  line.schedule(2, t0 + 1ms, after(5ms), hold, bytes(9));
  EXPECT_EQ(drain(line, t0, t0 + 100ms), (std::vector<std::string>{"2:9@6", "1:1@30", "1:2@30", "1:3@42"}));
  EXPECT_EQ(line.waiting(), 0u);
}

// Randomly drawn jitter far wider than the gaps between datagrams: the order
// of each flow holds, and no datagram leaves before its own time.
TEST(DelayLine, OrderHoldsUnderWideJitter) {
  const LinkProfile p = *LinkProfile::parse("30ms+-25ms");
  Decider dice(p, 5);
  DelayLine line;
  std::vector<Instant> own_time;
  for (uint8_t i = 0; i < 200; ++i) {
    const Decision d = dice.next();
    line.schedule(7, t0 + i * 200us, d, hold, bytes(i));
    own_time.push_back(t0 + i * 200us + d.delay);
  }
  std::vector<Departure> due;
  int next = 0, held_up = 0;
  for (Instant now = t0; now <= t0 + 200ms; now += 50us) {
    due.clear();
    line.take_due(now, due);
    for (const auto& d : due) {
      ASSERT_EQ(d.bytes[0], next) << "out of order";
      EXPECT_GE(now, own_time[next]) << "left before its time";
      held_up += now - own_time[next] > 1ms;
      ++next;
    }
  }
  EXPECT_EQ(next, 200);
  EXPECT_GT(held_up, 20) << "the jitter never had to be held back, so this test shows nothing";
}

TEST(DelayLine, AReorderedDatagramLeavesRightAfterTheNextOne) {
  DelayLine line;
  Decision held = after(10ms);
  held.reordered = true;
  line.schedule(1, t0, held, hold, bytes(1));
  line.schedule(1, t0 + 5ms, after(10ms), hold, bytes(2));
  line.schedule(1, t0 + 6ms, after(10ms), hold, bytes(3));
  // 1 would have left at 10 ms; it waits until 2 has passed at 15 ms.
  EXPECT_EQ(drain(line, t0, t0 + 100ms), (std::vector<std::string>{"1:2@15", "1:1@15", "1:3@16"}));
}

TEST(DelayLine, AReorderedDatagramNeverLeavesBeforeItsOwnTime) {
  DelayLine line;
  Decision held = after(12ms);
  held.reordered = true;
  line.schedule(1, t0, held, hold, bytes(1));
  line.schedule(1, t0 + 1ms, after(1ms), hold, bytes(2));  // overtakes at 2 ms
  EXPECT_EQ(drain(line, t0, t0 + 100ms), (std::vector<std::string>{"1:2@2", "1:1@12"}));
}

TEST(DelayLine, WithNothingBehindItAHeldDatagramWaitsOnlyTheHold) {
  DelayLine line;
  // Neither an earlier datagram of its flow nor another flow's overtakes it.
  line.schedule(1, t0, after(15ms), hold, bytes(0));
  Decision held = after(10ms);
  held.reordered = true;
  line.schedule(1, t0, held, hold, bytes(1));  // its own time: after 0, at 15 ms
  line.schedule(2, t0, after(1ms), hold, bytes(5));
  ASSERT_TRUE(line.next_due());
  EXPECT_EQ(*line.next_due(), t0 + 1ms);
  EXPECT_EQ(drain(line, t0, t0 + 100ms), (std::vector<std::string>{"2:5@1", "1:0@15", "1:1@35"}));
  EXPECT_FALSE(line.next_due());
}

TEST(DelayLine, CopiesLeaveTogetherAndLostOnesNever) {
  DelayLine line;
  Decision twice = after(3ms);
  twice.duplicated = true;
  Decision lost = after(1ms);
  lost.lost = true;
  line.schedule(1, t0, twice, hold, bytes(1));
  line.schedule(1, t0, lost, hold, bytes(2));
  line.schedule(1, t0 + 1ms, after(3ms), hold, bytes(3));
  Decision twice_held = twice;
  twice_held.reordered = true;
  line.schedule(1, t0 + 1ms, twice_held, hold, bytes(4));
  line.schedule(1, t0 + 2ms, after(3ms), hold, bytes(5));
  EXPECT_EQ(drain(line, t0, t0 + 100ms),
            (std::vector<std::string>{"1:1@3", "1:1@3", "1:3@4", "1:5@5", "1:4@5", "1:4@5"}));
}

TEST(DelayLine, ForgettingAFlowDropsItsHeldDatagrams) {
  DelayLine line;
  Decision held = after(1ms);
  held.reordered = true;
  line.schedule(1, t0, held, hold, bytes(1));
  line.schedule(2, t0, held, hold, bytes(2));
  EXPECT_EQ(line.waiting(), 2u);
  line.forget(1);
  EXPECT_EQ(line.waiting(), 1u);
  EXPECT_EQ(drain(line, t0, t0 + 100ms), (std::vector<std::string>{"2:2@21"}));
  EXPECT_EQ(line.waiting(), 0u);
}

}  // namespace
}  // namespace zk
