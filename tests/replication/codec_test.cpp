// Baselines, full snapshots and hostile bytes.
#include "replication/snapshot_codec.h"

#include "replication/arena.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace zk {
namespace {

using Bytes = std::vector<uint8_t>;

// An arena of four moving tanks and a sender that has sent 40 snapshots.
struct Sent {
  // Members are initialized in declaration order, so the arena must stand before the sender, which
  // is built from its registry.
  testing::ReplicatedArena arena{21};
  SnapshotSender sender{arena.registry};
  std::vector<Bytes> bodies;  // by sequence − 1
  // Same index as bodies: states[i] is the capture that bodies[i] was encoded from, so sequence 31
  // is at index 30.
  std::vector<SnapshotState> states;

  Sent() {
    for (uint16_t p = 0; p < 4; ++p) arena.spawn_tank(p);
    // Without an ack there is no baseline, so all 40 bodies are full snapshots that a fresh
    // receiver can decode in any order.
    for (int i = 0; i < 40; ++i) next(std::nullopt);
  }
  // The reference points into bodies: a further call may reallocate the vector and leave it
  // dangling, so take what you need from it first.
  const Bytes& next(std::optional<uint32_t> ack) {
    arena.step(1.0f / 30, 2, 0.3f);
    states.push_back(capture(arena.world, arena.registry, arena.tick));
    // The tests compare decoded states with whole captures, so 1168 bytes must be enough for no
    // record to be deferred.
    bodies.push_back(sender.encode(states.back(), ack, 1168, {0, 0}));
    return bodies.back();
  }
};

TEST(SnapshotCodec, DeltaOnlyAgainstAnAckStillHeld) {
  struct Case {
    const char* name;
    std::optional<uint32_t> ack;  // relative to the next sequence, 41
    bool delta;
  };
  const Case cases[] = {
      {"no ack", std::nullopt, false},
      {"the last one", 40, true},
      {"the oldest held", 41 - snapshot_history, true},
      {"too old", 40 - snapshot_history, false},
      {"never sent", 45, false},
      {"sequence 0", 0, false},
  };
  for (const Case& c : cases) {
    // Each case needs its own sender, because next() uses up a sequence and the acks in the table
    // count on it being 41.
    Sent s;
    const Bytes& body = s.next(c.ack);
    EXPECT_EQ(s.sender.last_baseline().has_value(), c.delta) << c.name;
    // Byte 8 follows the 32-bit sequence and tick and holds the distance back to the baseline, 0
    // for a full snapshot. Ack 40 gives 41 - 40 = 1.
    EXPECT_EQ(body[8], c.delta ? 41 - *c.ack : 0) << c.name;
    // A full one decodes anywhere; a delta only where its baseline is held.
    SnapshotReceiver fresh(s.arena.registry);
    auto got = fresh.decode(body);
    EXPECT_EQ(got.ok(), !c.delta) << c.name;
    if (!c.delta) {
      EXPECT_EQ(got->state, s.states.back()) << c.name;
    } else {
      EXPECT_EQ(got.error().message,
                fmt::format("snapshot 41 is a delta against snapshot {}, which is not held", *c.ack));
      EXPECT_EQ(fresh.newest_sequence(), std::nullopt);
    }
  }
}

TEST(SnapshotCodec, ADeltaIsSmallerThanTheFullSnapshot) {
  Sent s;
  const size_t full = s.next(std::nullopt).size();
  // The baseline is snapshot 41, which the line above has just sent, so the two calls cannot be
  // swapped.
  const size_t delta = s.next(41).size();
  EXPECT_LT(delta * 3, full);
}

TEST(SnapshotCodec, OlderSnapshotsDecodeButAreNotTheNewest) {
  Sent s;
  SnapshotReceiver r(s.arena.registry);
  // Index 30 is sequence 31. Sequence 21 below arrives late but still decodes, since it is a full
  // snapshot.
  ASSERT_TRUE(r.decode(s.bodies[30]));
  auto older = r.decode(s.bodies[20]);
  ASSERT_TRUE(older);
  EXPECT_FALSE(older->newest);
  EXPECT_EQ(older->state, s.states[20]);
  EXPECT_EQ(r.newest_sequence(), 31u);
  auto again = r.decode(s.bodies[30]);  // a duplicate
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->newest);
  EXPECT_TRUE(r.decode(s.bodies[31])->newest);
}

TEST(SnapshotCodec, EveryTruncationIsRejectedAndChangesNothing) {
  Sent s;
  SnapshotReceiver r(s.arena.registry);
  ASSERT_TRUE(r.decode(s.bodies[39]));
  const Bytes& delta = s.next(40);
  ASSERT_GT(delta.size(), snapshot_header_size);
  // All prefixes go to one receiver. If a failed decode dropped or altered the held snapshot 40,
  // the whole delta could not decode correctly after the loop.
  for (size_t n = 0; n < delta.size(); ++n) {
    auto got = r.decode(std::span(delta.data(), n));
    EXPECT_FALSE(got) << n << " of " << delta.size() << " bytes";
    EXPECT_EQ(r.newest_sequence(), 40u);
  }
  EXPECT_EQ(r.decode(delta)->state, s.states.back());
}

// Little-endian and varint bytes for hand-made bodies.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes body(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A full snapshot 1 at tick 7 with `rest` after the header's first three fields.
Bytes full(Bytes rest) { return body({le32(1), le32(7), {0}, rest}); }

TEST(SnapshotCodec, MalformedBodiesAreRejected) {
  // Kind 0 is the tank body (8 fields), kind 1 the bullet (5 fields: x, y, vx, vy, player).
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // After the header come a 16-bit removal count, the removed ids, a 16-bit record count and the
  // records. A record starts with the varint net id << 1, its low bit set for a new entity, which
  // then gives a 16-bit kind. A mask byte follows, then one zigzag varint for each set bit. So
  // 0xa0 0x1f is 4000, which means player 2000, and 0x80 0xf1 0x04 is 80000, which means 40000
  // steps where half a turn is 32768. Each case breaks one rule of this layout.
  const Case cases[] = {
      {"trailing byte", full({0, 0, 0, 0, 0})},
      {"sequence 0", body({le32(0), le32(7), {0}, {0, 0, 0, 0}})},
      {"baseline before the first snapshot", body({le32(2), le32(7), {3}, {0, 0, 0, 0}})},
      {"removal in a full snapshot", full({1, 0, 5, 0, 0})},
      {"more removals than bytes", full({0xff, 0xff, 0, 0})},
      {"change to an entity never seen", full({0, 0, 1, 0, 5 << 1, 0})},
      {"unregistered kind", full({0, 0, 1, 0, 5 << 1 | 1, 7, 0, 0})},
      {"mask bit past the fields", full({0, 0, 1, 0, 5 << 1 | 1, 1, 0, 0x20, 2})},
      {"zero residual written", full({0, 0, 1, 0, 5 << 1 | 1, 1, 0, 0x10, 0})},
      {"overlong varint", full({0, 0, 1, 0, 0x8b, 0x00, 1, 0, 0x10, 2})},
      {"varint past 32 bits", full({0, 0, 1, 0, 0xff, 0xff, 0xff, 0xff, 0x7f, 1, 0, 0x10, 2})},
      {"player out of range", full({0, 0, 1, 0, 5 << 1 | 1, 1, 0, 0x10, 0xa0, 0x1f})},
      {"more records than bytes", full({0, 0, 0xff, 0xff, 0, 0})},
      {"angle residual past half a turn", full({0, 0, 1, 0, 5 << 1 | 1, 0, 0, 0x04, 0x80, 0xf1, 0x04})},
  };
  testing::ReplicatedArena arena(1);
  for (const Case& c : cases) {
    SnapshotReceiver r(arena.registry);
    auto got = r.decode(c.bytes);
    EXPECT_FALSE(got) << c.name;
    EXPECT_EQ(r.newest_sequence(), std::nullopt) << c.name;
  }
  // The same bytes made well: a bullet, net id 5, of player 1, everything else 0.
  SnapshotReceiver r(arena.registry);
  // No removals and one record: 5 << 1 | 1 = 11 is new entity 5, then 1, 0 is the bullet kind.
  // Mask 0x10 sets bit 4, the player field, and the varint 2 is +1 in zigzag. Fields without a
  // mask bit stay 0.
  auto got = r.decode(full({0, 0, 1, 0, 5 << 1 | 1, 1, 0, 0x10, 2}));
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->state.entities.size(), 1u);
  EXPECT_EQ(got->state.entities[0], (EntityState{5, 1, 5, {0, 0, 0, 0, 1}}));
}

TEST(SnapshotCodec, CorruptedBodiesNeverBreakTheReceiver) {
  Sent s;
  std::mt19937 rng(5);
  size_t accepted = 0;
  for (int i = 0; i < 3000; ++i) {
    SnapshotReceiver r(s.arena.registry);
    ASSERT_TRUE(r.decode(s.bodies[30]));
    // Indices 31 to 39 are sequences 32 to 40, newer than the 31 already held.
    Bytes b = s.bodies[31 + size_t(i % 9)];
    // The XOR value is 1 to 255 and never 0, so each single flip does change its byte.
    for (int flips = 1 + i % 3; flips > 0; --flips) b[rng() % b.size()] ^= uint8_t(1 + rng() % 255);
    auto got = r.decode(b);
    // A flip may only turn one valid value into another, so acceptance is allowed; the state must
    // still respect the entity limit.
    if (got) {
      ++accepted;
      EXPECT_LE(got->state.entities.size(), max_replicated_entities);
    } else {
      EXPECT_EQ(r.newest_sequence(), 31u);
    }
  }
  EXPECT_LT(accepted, 3000u);
}

}  // namespace
}  // namespace zk
