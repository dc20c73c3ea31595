// Steady play within one datagram: 16 players fit whole; 64 players go by
// priority within the budget, and no entity waits for ever.
#include "replication/snapshot_codec.h"

#include "replication/arena.h"

#include <gtest/gtest.h>

#include <map>

namespace zk {
namespace {

// The datagram's 1200 bytes less 32 for the transport's headers (16 bytes at
// most) and the game message's, with room to spare.
constexpr size_t budget = 1200 - 32;
// Acks arrive three snapshots late (a 100 ms round trip at 30 Hz).
constexpr uint32_t ack_lag = 3;

TEST(SnapshotBudget, SixteenPlayersAndTheirBulletsFitWhole) {
  testing::ReplicatedArena arena(16);
  for (uint16_t p = 0; p < 16; ++p) arena.spawn_tank(p);
  for (int i = 0; i < 90; ++i) arena.step(1.0f / 30, 2);  // into steady state: bullets in flight
  SnapshotSender sender(arena.registry);
  SnapshotReceiver receiver(arena.registry);
  size_t total = 0, largest = 0, bullets = 0;
  constexpr int snapshots = 600;
  for (int i = 0; i < snapshots; ++i) {
    arena.step(1.0f / 30, 2);
    bullets += arena.bullets().size();
    const SnapshotState now = capture(arena.world, arena.registry, arena.tick);
    const uint32_t next = sender.last_sequence() + 1;
    const std::optional<uint32_t> ack = next > ack_lag ? std::optional(next - ack_lag) : std::nullopt;
    const auto body = sender.encode(now, ack, budget, arena.position_of(arena.tanks()[0]));
    ASSERT_EQ(sender.last_deferred(), 0u) << "snapshot " << i;
    ASSERT_EQ(receiver.decode(body)->state, now);
    total += body.size();
    largest = std::max(largest, body.size());
  }
  const double average = double(total) / snapshots;
  std::printf("16 players, %.1f bullets: %.1f bytes a body on average, %zu at most, %.1f kbit/s at 30 Hz\n",
              double(bullets) / snapshots, average, largest, (average + 32) * 8 * 30 / 1000);
  EXPECT_LE(largest, budget);
  // The goal downstream: 60 kbit/s with the transport's and message's headers.
  // (It was 56 before the game's two fields gave every tank record a second
  // mask byte, about 4 kbit/s here; here bullets never meet, in the game most
  // that bounced are gone.)
  EXPECT_LE((average + 32) * 8 * 30 / 1000, 60.0);
  EXPECT_GT(bullets, size_t(snapshots) * 16);  // about two bullets a player in flight
}

TEST(SnapshotBudget, AnIdleArenaCostsLittle) {
  testing::ReplicatedArena arena(17);
  for (uint16_t p = 0; p < 16; ++p) arena.spawn_tank(p);
  for (Entity t : arena.tanks()) arena.world.component<Velocity>(t) = Velocity{};
  SnapshotSender sender(arena.registry);
  size_t total = 0;
  for (uint32_t i = 1; i <= 300; ++i) {
    arena.tick += 2;
    const auto body = sender.encode(capture(arena.world, arena.registry, arena.tick),
                                    i > ack_lag ? std::optional(i - ack_lag) : std::nullopt, budget, {0, 0});
    if (i > ack_lag) {
      EXPECT_EQ(body.size(), snapshot_header_size);  // nothing changed: nothing but the header
      total += body.size();
    }
  }
  EXPECT_GT(total, 0u);
}

TEST(SnapshotBudget, SixtyFourPlayersGoByPriorityWithinTheBudgetAndNobodyStarves) {
  testing::ReplicatedArena arena(64);
  arena.size = 6000.0f;
  for (uint16_t p = 0; p < 64; ++p) arena.spawn_tank(p);
  for (int i = 0; i < 90; ++i) arena.step(1.0f / 30, 2);
  SnapshotSender sender(arena.registry);
  SnapshotReceiver receiver(arena.registry);
  const Entity viewer_tank = arena.tanks()[0];
  std::map<uint32_t, uint32_t> last_fresh;  // net id -> last sequence the client held it exactly
  std::map<uint32_t, uint32_t> longest_wait;
  size_t deferred = 0;
  for (int i = 0; i < 600; ++i) {
    arena.step(1.0f / 30, 2);
    const SnapshotState now = capture(arena.world, arena.registry, arena.tick);
    const uint32_t next = sender.last_sequence() + 1;
    const auto body = sender.encode(now, next > ack_lag ? std::optional(next - ack_lag) : std::nullopt, budget,
                                    arena.position_of(viewer_tank));
    ASSERT_LE(body.size(), budget);
    deferred += sender.last_deferred();
    auto got = receiver.decode(body);
    ASSERT_TRUE(got) << got.error().message;
    // What the client holds is what the server remembers it holds.
    ASSERT_EQ(got->state, *sender.sent_state(got->sequence));
    for (const EntityState& e : now.entities) {
      const EntityState* held = got->state.find(e.net_id);
      if (held && *held == e) last_fresh[e.net_id] = got->sequence;
      if (!last_fresh.contains(e.net_id)) last_fresh[e.net_id] = got->sequence;  // first seen now
      longest_wait[e.net_id] = std::max(longest_wait[e.net_id], got->sequence - last_fresh[e.net_id]);
    }
  }
  EXPECT_GT(deferred, 0u);  // the budget did bind
  // Tanks that lived through the run: none went unrefreshed for long, and near
  // ones were refreshed more often than far ones.
  std::vector<std::pair<float, uint32_t>> by_distance;  // distance, longest wait
  for (Entity t : arena.tanks()) {
    const uint32_t id = arena.world.component<Replicated>(t).net_id;
    by_distance.emplace_back(glm::distance(arena.position_of(t), arena.position_of(viewer_tank)), longest_wait[id]);
  }
  uint32_t worst = 0;
  for (const auto& [id, wait] : longest_wait) worst = std::max(worst, wait);
  std::printf("64 players: %zu deferred records in 600 snapshots; longest wait %u snapshots\n", deferred, worst);
  EXPECT_LE(worst, 30u);
  std::sort(by_distance.begin(), by_distance.end());
  double near = 0, far = 0;
  for (size_t i = 0; i < 8; ++i) {
    near += by_distance[i].second;
    far += by_distance[by_distance.size() - 1 - i].second;
  }
  EXPECT_LT(near, far);
}

}  // namespace
}  // namespace zk
