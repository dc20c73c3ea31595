// Random arenas through a lossy, duplicating, reordering channel: every snapshot
// the client decodes is exactly the server's quantized state at its tick.
#include "replication/snapshot_codec.h"

#include "replication/arena.h"
#include "replication/lossy_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace zk {
namespace {

using Datagram = std::vector<uint8_t>;

struct RunFigures {
  size_t sent = 0, decoded = 0, missing_baseline = 0, deltas = 0;
};

RunFigures run_arena(uint32_t seed) {
  testing::ReplicatedArena arena(seed);
  std::mt19937 rng(seed * 7919u);
  testing::LossyChannel<Datagram> down(seed, {0.2, 0.1, 4});
  testing::LossyChannel<uint32_t> up(seed + 1, {0.2, 0.1, 4});
  SnapshotSender sender(arena.registry);
  SnapshotReceiver receiver(arena.registry);
  std::map<uint32_t, SnapshotState> truth;  // sequence -> what the server captured
  std::optional<uint32_t> server_ack;
  RunFigures f;

  const int players = std::uniform_int_distribution<int>(0, 12)(rng);
  for (int p = 0; p < players; ++p) arena.spawn_tank(uint16_t(p));
  for (int step = 0; step < 300; ++step) {
    arena.step(1.0f / 30, 2, 0.5f, 1.0f);
    // Players come and go (a tank leaving takes its turret with it).
    if (arena.chance(0.05)) arena.spawn_tank(uint16_t(arena.next_net_id));
    if (arena.chance(0.04)) {
      const auto tanks = arena.tanks();
      if (!tanks.empty()) arena.world.despawn_recursive(tanks[size_t(arena.uniform(0, 0.999f) * tanks.size())]);
    }
    // Now and then a tank stops dead or jumps across the arena (a respawn).
    if (const auto tanks = arena.tanks(); !tanks.empty() && arena.chance(0.1)) {
      const Entity t = tanks[size_t(arena.uniform(0, 0.999f) * tanks.size())];
      if (arena.chance(0.5)) arena.world.component<Velocity>(t) = Velocity{};
      else arena.world.component<Transform>(t).translation = {arena.uniform(0, 3000), arena.uniform(0, 3000), 1};
    }
    const SnapshotState now = capture(arena.world, arena.registry, arena.tick);
    Datagram body = sender.encode(now, server_ack, 1 << 16, {0, 0});
    EXPECT_EQ(sender.last_deferred(), 0u);
    truth[sender.last_sequence()] = now;
    f.deltas += sender.last_baseline().has_value();
    ++f.sent;
    down.send(body);

    for (const Datagram& d : down.step()) {
      auto got = receiver.decode(d);
      if (!got) {
        // The only failure a well-formed body may meet: its baseline is gone.
        EXPECT_NE(got.error().message.find("which is not held"), std::string::npos) << got.error().message;
        ++f.missing_baseline;
        continue;
      }
      ++f.decoded;
      EXPECT_EQ(got->state, truth.at(got->sequence)) << "seed " << seed << " sequence " << got->sequence;
      up.send(*receiver.newest_sequence());
    }
    for (uint32_t ack : up.step()) server_ack = std::max(server_ack.value_or(0), ack);
  }
  return f;
}

TEST(SnapshotProperty, DecodedStatesEqualTheServersThroughLossDuplicationAndReordering) {
  RunFigures total;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const RunFigures f = run_arena(seed);
    total.sent += f.sent;
    total.decoded += f.decoded;
    total.missing_baseline += f.missing_baseline;
    total.deltas += f.deltas;
    if (::testing::Test::HasFailure()) break;
  }
  // The channel did its work: most arrive, and most of those are deltas.
  EXPECT_GT(total.decoded, total.sent * 6 / 10);
  EXPECT_GT(total.deltas, total.sent * 8 / 10);
  std::printf("%zu sent, %zu decoded, %zu deltas, %zu without their baseline\n", total.sent, total.decoded,
              total.deltas, total.missing_baseline);
}

}  // namespace
}  // namespace zk
