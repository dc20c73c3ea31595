// The server's bookkeeping of inputs and peers, without sockets.
#include "server/players.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zk {
namespace {

InputFrame throttle(int8_t t) { return InputFrame{t, 0, 0.0f, 0.0f, 0}; }

Inputs inputs(uint32_t newest, std::initializer_list<int8_t> throttles_newest_first) {
  Inputs in{0, newest, {}};
  for (int8_t t : throttles_newest_first) in.frames.push_back(throttle(t));
  return in;
}

// Each message repeats the last few inputs, so a lost one loses nothing; each
// tick takes its own input when it came in time, else the latest intent.
TEST(InputBuffer, EachTickTakesItsOwnInputOrTheLatestOneMadeBeforeIt) {
  InputBuffer buffer;
  buffer.store(inputs(12, {12, 11, 10}), 10);  // made for ticks 12, 11, 10
  struct Step {
    uint32_t tick;
    int8_t throttle;
    uint32_t made_for;
    bool on_time;
  } steps[] = {
      {10, 10, 10, true},
      {11, 11, 11, true},
      {12, 12, 12, true},
      {13, 12, 12, false},  // nothing yet for 13: the last one holds
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.tick);
    auto applied = buffer.take(s.tick);
    EXPECT_EQ(applied.frame.throttle, s.throttle);
    EXPECT_EQ(applied.tick, s.made_for);
    EXPECT_EQ(applied.on_time, s.on_time);
  }
  // Late ones (for 13 and 14, arriving at 15): the newest of them counts once.
  buffer.store(inputs(16, {16, 15, 14, 13}), 15);
  auto late = buffer.take(15);
  EXPECT_EQ(late.frame.throttle, 15);
  EXPECT_TRUE(late.on_time);
  EXPECT_EQ(buffer.take(16).frame.throttle, 16);
  // Old news and far-future ticks change nothing.
  buffer.store(inputs(12, {99}), 17);
  buffer.store(inputs(17 + InputBuffer::window, {98}), 17);
  auto held = buffer.take(17);
  EXPECT_EQ(held.frame.throttle, 16);
  EXPECT_EQ(held.tick, 16u);
}

TEST(InputBuffer, ALaggingClientStillDrivesWithItsNewestInput) {
  InputBuffer buffer;
  buffer.store(inputs(5, {5, 4}), 20);  // the client thinks it is tick 5; the server is at 20
  auto applied = buffer.take(20);
  EXPECT_EQ(applied.frame.throttle, 5);
  EXPECT_FALSE(applied.on_time);
  EXPECT_EQ(buffer.last_applied_tick(), 5u);
}

// Inputs that stop coming are held five ticks, no more: then the tank stops
// and its buttons are let go, its aim kept; the next frame drives again.
// Each tick taken counts, and one without its own frame in time is missing.
TEST(InputBuffer, AFrameStandsInForFiveTicksThenTheTankStops) {
  // The tank stops at most 100 ms after the last frame's tick, at 60 ticks a second.
  EXPECT_LE((InputBuffer::max_held_ticks + 1) * 1000, 100u * 60u);
  InputBuffer buffer;
  EXPECT_EQ(buffer.take(1).frame, InputFrame{});
  EXPECT_EQ(buffer.applied(), 0u) << "nothing counts before the first frame";
  const InputFrame driving{127, -30, 50.0f, 60.0f, input_button_left};
  Inputs in{0, 2, {driving}};
  buffer.store(in, 2);
  for (uint32_t tick = 2; tick <= 10; ++tick) {
    SCOPED_TRACE(tick);
    const InputFrame f = buffer.take(tick).frame;
    const bool held = tick - 2 <= InputBuffer::max_held_ticks;
    EXPECT_EQ(f.throttle, held ? 127 : 0);
    EXPECT_EQ(f.steer, held ? -30 : 0);
    EXPECT_EQ(f.buttons, held ? input_button_left : 0);
    EXPECT_EQ(f.aim_x, 50.0f);
    EXPECT_EQ(f.aim_y, 60.0f);
  }
  EXPECT_EQ(buffer.applied(), 9u);
  EXPECT_EQ(buffer.missing(), 8u);
  // A late frame is news: it drives again, and counts its tick as missing.
  buffer.store(Inputs{0, 10, {driving}}, 11);
  EXPECT_EQ(buffer.take(11).frame, driving);
  EXPECT_EQ(buffer.missing(), 9u);
  // A new connection: frames start again, counts go on.
  buffer.restart();
  EXPECT_EQ(buffer.last_applied_tick(), 0u);
  EXPECT_EQ(buffer.applied(), 10u);
}

// The ping: the time from sending a snapshot to the first acknowledgement of
// it, smoothed; repeats and acknowledgements of nothing sent measure nothing.
TEST(ServerPing, MeasuresFromTheSnapshotToItsFirstAcknowledgement) {
  using std::chrono::milliseconds;
  PingMeter ping;
  const Instant t0 = Clock::now();
  EXPECT_EQ(ping.ping_ms(), 0u);
  ping.sent(5, t0);
  ping.acked(5, t0 + milliseconds(40));
  EXPECT_EQ(ping.ping_ms(), 40u);
  ping.acked(5, t0 + milliseconds(500));  // the same ack, repeated by later inputs
  ping.acked(6, t0 + milliseconds(500));  // never sent
  EXPECT_EQ(ping.ping_ms(), 40u);
  ping.sent(7, t0 + milliseconds(100));
  ping.acked(7, t0 + milliseconds(180));
  EXPECT_EQ(ping.ping_ms(), 45u) << "an eighth of the way to 80";
  ping.sent(7 + 32, t0 + milliseconds(200));  // overwrites 7's slot
  ping.acked(8, t0 + milliseconds(300));
  EXPECT_EQ(ping.ping_ms(), 45u);
}

TEST(Players, PendingPeersAreBoundedAndTheOldestGoesFirst) {
  Players players;
  auto address = [](size_t i) {
    return SocketAddress::parse(fmt::format("10.0.{}.{}:4000", i / 256, i % 256)).value();
  };
  for (size_t i = 0; i < max_pending + 10; ++i) players.connect(address(i));
  EXPECT_EQ(players.pending(), max_pending);
  EXPECT_EQ(players.find(address(0)), nullptr) << "the oldest went first";
  EXPECT_NE(players.find(address(max_pending + 9)), nullptr);
  // A Connect again (its first answer lost) keeps the token a join may already echo.
  const uint64_t before = players.find(address(20))->token;
  players.connect(address(20));
  EXPECT_EQ(players.find(address(20))->token, before);
  EXPECT_NE(players.find(address(21))->token, before);
}

TEST(Players, NumbersAreTheLowestFreeAndRunOutAtTheCapacity) {
  Players players;
  for (size_t i = 0; i < arena_capacity; ++i) {
    auto a = SocketAddress::parse(fmt::format("10.1.0.{}:5000", i)).value();
    Peer& peer = players.connect(a);
    auto n = players.free_number();
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, i + 1);
    peer.player = Player{};
    peer.player->number = *n;
    players.mark_joined();
  }
  EXPECT_FALSE(players.free_number());
  auto gone = players.forget(SocketAddress::parse("10.1.0.6:5000").value());
  ASSERT_TRUE(gone);
  EXPECT_EQ(players.free_number(), std::optional<uint8_t>(7));
  EXPECT_EQ(players.joined(), arena_capacity - 1);
}

}  // namespace
}  // namespace zk
