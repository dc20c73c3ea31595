// What does not fit waits, and waiting raises its claim: a far entity that
// changed a little is carried in time even while near ones that change a lot
// every snapshot could fill every body on their own.
#include "replication/snapshot_codec.h"

#include "replication/arena.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(SnapshotBudget, AFarEntityOutrankedEverySnapshotStillGoesAfterWaiting) {
  testing::ReplicatedArena arena(5);
  std::vector<Entity> near;
  for (uint16_t p = 0; p < 12; ++p) near.push_back(arena.spawn_tank(p));
  const Entity far = arena.spawn_tank(12);
  for (Entity e : arena.tanks()) arena.world.component<Velocity>(e) = Velocity{};
  auto place = [&](Entity e, glm::vec2 at) { arena.world.component<Transform>(e).translation = glm::vec3(at, 1.0f); };
  place(far, {5000.0f, 5000.0f});

  SnapshotSender sender(arena.registry);
  SnapshotReceiver receiver(arena.registry);
  // Room for a few near records a body, never for all twelve.
  constexpr size_t budget = snapshot_header_size + 48;
  auto send = [&] {
    arena.tick += 2;
    const SnapshotState now = capture(arena.world, arena.registry, arena.tick);
    const auto acked = receiver.newest_sequence();
    auto got = receiver.decode(sender.encode(now, acked, budget, glm::vec2(0.0f)));
    EXPECT_TRUE(got) << got.error().message;
    return now;
  };
  // Everything reaches the client once, with a budget that holds it all.
  {
    arena.tick += 2;
    const SnapshotState now = capture(arena.world, arena.registry, arena.tick);
    ASSERT_TRUE(receiver.decode(sender.encode(now, std::nullopt, 1168, glm::vec2(0.0f))));
  }
  // The far tank jumps and turns, once, so that its record is larger than what
  // the near ones leave of a body; they jump about every snapshot.
  place(far, {9000.0f, -2000.0f});
  arena.world.component<Transform>(far).set_rotation_z(2.5f);
  const uint32_t far_id = arena.world.component<Replicated>(far).net_id;
  std::optional<int> carried_after;
  for (int i = 0; i < 200 && !carried_after; ++i) {
    for (size_t k = 0; k < near.size(); ++k)
      place(near[k], {arena.uniform(-150.0f, 150.0f), arena.uniform(-150.0f, 150.0f)});
    const SnapshotState now = send();
    const EntityState* held = receiver.held_state(*receiver.newest_sequence())->find(far_id);
    ASSERT_TRUE(held);
    if (*held == *now.find(far_id)) carried_after = i + 1;
  }
  ASSERT_TRUE(carried_after) << "the far tank waited 200 snapshots and was never carried";
  EXPECT_GT(*carried_after, 1) << "the near tanks should outrank it at first, or this shows nothing";
}

}  // namespace
}  // namespace zk
