// The hex example of docs/protocol.md ("Snapshot") is this test's output: the
// documented bytes are what the codec writes, and they decode back.
#include "replication/snapshot_codec.h"

#include "replication/arena.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zk {
namespace {

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) out += fmt::format("{}{:02x}", i ? " " : "", bytes[i]);
  return out;
}

TEST(SnapshotDocExample, TheDocumentedBytesAreTheEncoderOutput) {
  testing::ReplicatedArena arena(1);
  const uint16_t tank = arena.registry.kind_id(tank_body_kind);
  const uint16_t bullet = arena.registry.kind_id(bullet_kind);
  // A tank of player 3 at (100, 50) driving up at 200 px/s, its turret straight
  // ahead, and one of its bullets flying up at 950 px/s.
  const Entity body =
      arena.world.spawn(Replicated{1, tank}, Transform::from_xyz(100, 50, 1), Velocity{{0, 200}, 0}, PlayerNumber{3});
  const Entity turret = arena.world.spawn(Turret{}, Transform{});
  arena.world.add_child(body, turret);
  const Entity first =
      arena.world.spawn(Replicated{2, bullet}, Transform::from_xyz(100, 80, 0), Velocity{{0, 950}, 0}, PlayerNumber{3});
  SnapshotSender sender(arena.registry);
  SnapshotReceiver receiver(arena.registry);
  const SnapshotState s1 = capture(arena.world, arena.registry, 120);
  const auto full = sender.encode(s1, std::nullopt, 1168, {0, 0});

  // Two ticks later: both moved on as their velocities say, the turret turned
  // 0.1 rad, the first bullet is gone and a second one flies.
  arena.world.component<Transform>(body).translation.y += 200.0f * 2 / 60;
  arena.world.component<Transform>(turret).set_rotation_z(0.1f);
  arena.world.despawn(first);
  arena.world.spawn(Replicated{3, bullet}, Transform::from_xyz(100, 90, 0), Velocity{{0, 950}, 0}, PlayerNumber{3});
  const SnapshotState s2 = capture(arena.world, arena.registry, 122);
  const auto delta = sender.encode(s2, 1, 1168, {0, 0});

  ASSERT_EQ(receiver.decode(full)->state, s1);
  ASSERT_EQ(receiver.decode(delta)->state, s2);
  std::ifstream file(ZARNOK_SOURCE_DIR "/docs/protocol.md");
  std::stringstream doc;
  doc << file.rdbuf();
  EXPECT_NE(doc.str().find("full:  " + hex(full) + "\n"), std::string::npos) << "full:  " << hex(full);
  EXPECT_NE(doc.str().find("delta: " + hex(delta) + "\n"), std::string::npos) << "delta: " << hex(delta);
}

}  // namespace
}  // namespace zk
