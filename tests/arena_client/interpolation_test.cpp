#include "arena_client/interpolation.h"

#include "replication/registry.h"
#include "tank/replication.h"
#include "weapons/replication.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace zk {
namespace {

using namespace std::chrono_literals;

struct Fixture {
  ReplicationRegistry registry;
  uint16_t bullet = 0;
  int x = 0, y = 0, vx = 0;
  Fixture() {
    register_tank_replication(registry);
    register_weapons_replication(registry);
    bullet = registry.kind_id(bullet_kind);
    const KindLayout& k = *registry.kind(bullet);
    x = k.field_index("position.x");
    y = k.field_index("position.y");
    vx = k.field_index("velocity.x");
  }
  EntityState bullet_at(uint32_t net, float px, float velocity_x = 0.0f) const {
    const KindLayout& k = *registry.kind(bullet);
    EntityState e;
    e.net_id = net;
    e.kind = bullet;
    e.field_count = uint8_t(k.fields.size());
    e.values[size_t(x)] = k.fields[size_t(x)].quantizer.quantize(px);
    e.values[size_t(vx)] = k.fields[size_t(vx)].quantizer.quantize(velocity_x);
    return e;
  }
  float px(const SnapshotState& s, uint32_t net) const {
    const EntityState* e = s.find(net);
    return e ? registry.kind(bullet)->fields[size_t(x)].quantizer.dequantize(e->values[size_t(x)]) : NAN;
  }
};

TEST(InterpolationBuffer, BlendsBetweenTheTwoStatesAroundTheTickAndCarriesOnAtMost250ms) {
  Fixture f;
  InterpolationBuffer buffer(f.registry);
  // Bullet 1 moves 600 px/s (10 px a tick); bullet 2 appears at tick 12, bullet 3 is gone after 10.
  buffer.push({10, {f.bullet_at(1, 100.0f, 600.0f), f.bullet_at(3, 0.0f)}});
  buffer.push({14, {f.bullet_at(1, 140.0f, 600.0f), f.bullet_at(2, -50.0f)}});
  buffer.push({12, {f.bullet_at(1, 120.0f, 600.0f), f.bullet_at(2, -50.0f)}});  // late, goes in its place
  struct Case {
    double tick;
    float bullet1;
    bool has2, has3;
  } cases[] = {
      {5.0, 100.0f, false, true},   // before the oldest: the oldest
      {11.0, 110.0f, true, true},   // between 10 and 12: halfway; 2 appears, 3 stays till 12
      {13.5, 135.0f, true, false},  // between 12 and 14
      {17.0, 170.0f, true, false},  // past the newest: carried on by its velocity
      {29.0, 290.0f, true, false},  // 15 ticks = 250 ms past: as far as it goes
      {60.0, 290.0f, true, false},  // then held
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tick " << c.tick);
    const SnapshotState s = buffer.sample(c.tick);
    EXPECT_NEAR(f.px(s, 1), c.bullet1, 0.2f);
    EXPECT_EQ(s.find(2) != nullptr, c.has2);
    EXPECT_EQ(s.find(3) != nullptr, c.has3);
  }
}

// The pair drawn between is the held state at or before the tick and the one
// after it: a tank that stopped at 12 stands from there, and one gone after
// 10 is not drawn at 12. (The pair before would carry the stop on, and keep
// the gone one a tick too long.)
TEST(InterpolationBuffer, DrawsBetweenTheStateAtOrBeforeTheTickAndTheNext) {
  Fixture f;
  InterpolationBuffer buffer(f.registry);
  buffer.push({10, {f.bullet_at(1, 0.0f), f.bullet_at(3, 0.0f)}});
  buffer.push({12, {f.bullet_at(1, 100.0f)}});
  buffer.push({14, {f.bullet_at(1, 100.0f)}});
  struct Case {
    double tick;
    float bullet1;
    bool has3;
  } cases[] = {
      {10.0, 0.0f, true},    {11.0, 50.0f, true},   {12.0, 100.0f, false},
      {12.5, 100.0f, false}, {13.0, 100.0f, false}, {13.99, 100.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tick " << c.tick);
    const SnapshotState s = buffer.sample(c.tick);
    EXPECT_NEAR(f.px(s, 1), c.bullet1, 0.2f);
    EXPECT_EQ(s.find(3) != nullptr, c.has3);
  }
}

// What the client draws itself (its own tank, its shots) is left out wherever
// the tick falls: before the oldest state, between two, past the newest.
TEST(InterpolationBuffer, LeavesOutWhatItIsToldToSkip) {
  Fixture f;
  InterpolationBuffer buffer(f.registry);
  buffer.push({10, {f.bullet_at(1, 0.0f, 600.0f), f.bullet_at(2, 5.0f, 600.0f)}});
  buffer.push({12, {f.bullet_at(1, 20.0f, 600.0f), f.bullet_at(2, 25.0f, 600.0f)}});
  for (const double tick : {5.0, 10.0, 11.0, 12.0, 14.0}) {
    SCOPED_TRACE(testing::Message() << "tick " << tick);
    const SnapshotState s = buffer.sample(tick, [](uint32_t net) { return net == 2; });
    EXPECT_FALSE(s.find(2));
    ASSERT_TRUE(s.find(1));
    EXPECT_NEAR(f.px(s, 1), f.px(buffer.sample(tick), 1), 1e-3f) << "the rest as without skipping";
  }
}

TEST(InterpolationBuffer, TurnsAnAngleTheShortWayRoundTheWrap) {
  ReplicationRegistry registry;
  register_tank_replication(registry);
  register_weapons_replication(registry);
  const uint16_t tank = registry.kind_id(tank_body_kind);
  const KindLayout& k = *registry.kind(tank);
  const size_t rot = size_t(k.field_index("rotation"));
  auto at = [&](float angle) {
    EntityState e;
    e.net_id = 1;
    e.kind = tank;
    e.field_count = uint8_t(k.fields.size());
    e.values[rot] = k.fields[rot].quantizer.quantize(angle);
    return e;
  };
  InterpolationBuffer buffer(registry);
  buffer.push({2, {at(3.0f)}});
  buffer.push({4, {at(-3.0f)}});  // 0.28 rad further on across ±π
  const float halfway = k.fields[rot].quantizer.dequantize(buffer.sample(3.0).find(1)->values[rot]);
  EXPECT_NEAR(std::abs(halfway), 3.1416f, 0.01f) << halfway;
}

TEST(SnapshotClock, DrawsAboutTwoIntervalsAndTheJitterBehindTheQuickestSnapshots) {
  // 30 a second, each 40 to 60 ms on the way (a fixed pattern, not random).
  SnapshotClock clock(60.0);
  const Instant start{};
  Instant now = start;
  for (uint32_t n = 0; n < 300; ++n) {
    const uint32_t tick = 2 * n;
    const auto trip = std::chrono::milliseconds(40 + (n * 7) % 21);
    now = start + std::chrono::microseconds(int64_t(tick) * 16'667) + trip;
    clock.on_snapshot(tick, now);
  }
  EXPECT_NEAR(clock.interval(), 1.0 / 30.0, 0.002);
  EXPECT_GT(clock.jitter(), 0.005);
  EXPECT_LT(clock.jitter(), 0.015);
  // About 2.5 intervals: one lost snapshot is bridged, and a late one.
  EXPECT_GT(clock.delay(), 0.070);
  EXPECT_LT(clock.delay(), 0.095);
  const double last_tick = 2.0 * 299;
  // The clock runs from the quickest trip (40 ms = 2.4 ticks) seen.
  const Instant later = start + std::chrono::microseconds(int64_t(last_tick) * 16'667) + 40ms;
  EXPECT_NEAR(clock.server_tick(later), last_tick, 0.3);
  const double drawn = clock.render_tick(later);
  EXPECT_NEAR(last_tick - drawn, clock.delay() * 60.0, 0.5);
  EXPECT_GE(clock.render_tick(later - 50ms), drawn) << "never backwards";
}

// The server sends one snapshot in four while a player's view does not change.
// After such an idle spell others start moving at once: the first snapshot of
// the move is drawn within the usual delay of its arrival, as after any other.
struct ThinnedCase {
  const char* name;
  uint32_t busy_before;  // snapshots at the full rate first
  uint32_t quiet;        // then this many snapshot ticks thinned (one in four sent)
  uint32_t lost_every;   // and every n-th full-rate one lost (0: none)
};

TEST(SnapshotClock, TheServersThinningOfQuietSnapshotsDoesNotGrowTheDelay) {
  const ThinnedCase cases[] = {
      {"a short idle spell", 90, 60, 0},
      {"a long idle spell", 90, 600, 0},
      {"joined while idle", 0, 300, 0},
      {"idle, over a route that loses one in twenty", 300, 300, 20},
  };
  for (const ThinnedCase& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotClock clock(60.0);
    const Instant start{};
    // Tick t (30 a second: every second tick) arrives 40 to 60 ms after it
    // was made (a fixed pattern, not random).
    auto arrival = [&](uint32_t t) {
      return start + std::chrono::microseconds(int64_t(t) * 16'667) + std::chrono::milliseconds(40 + (t * 7) % 21);
    };
    uint32_t tick = 0;
    for (uint32_t i = 0; i < c.busy_before; ++i, tick += 2)
      if (!(c.lost_every && i % c.lost_every == 0)) clock.on_snapshot(tick, arrival(tick));
    double longest = 0.0;
    for (uint32_t i = 0; i < c.quiet; ++i, tick += 2) {
      if (i % 4 == 0) clock.on_snapshot(tick, arrival(tick));
      if (i > 40) longest = std::max(longest, clock.delay());
    }
    // Idle: the delay of the full rate, not of the thinned one (a client that
    // joined while idle has seen no other rate yet: nothing moves to be late).
    if (c.busy_before > 0) {
      EXPECT_LT(longest, 0.100) << "the thinned gaps grew the delay";
    }
    // Someone drives: snapshots at the full rate again from this tick on,
    // taken as they arrive while frames draw every millisecond.
    const uint32_t first_move = tick;
    const Instant came = arrival(first_move);
    std::optional<Instant> drawn;
    for (Instant frame = came; frame < came + 1s; frame += 1ms) {
      while (arrival(tick) <= frame) {
        clock.on_snapshot(tick, arrival(tick));
        tick += 2;
      }
      if (!drawn && clock.render_tick(frame) >= double(first_move)) drawn = frame;
    }
    ASSERT_TRUE(drawn) << "the move was never drawn";
    EXPECT_LT(*drawn - came, 150ms) << "drawn " << (*drawn - came).count() / 1e6 << " ms after it came";
    EXPECT_NEAR(clock.interval(), 1.0 / 30.0, 0.002);
    EXPECT_LT(clock.delay(), 0.100);
  }
}

}  // namespace
}  // namespace zk
