// Inputs in their compact form drive a tank as the full form does: two ticks
// a datagram with the two before again, so that one lost datagram loses
// nothing, and the aim on its quarter-pixel grid.
#include "engine/transform.h"
#include "server/players.h"
#include "server/server_feed.h"
#include "weapons/turret.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

namespace zk {
namespace {

using test::ServerFeed;

struct Pose {
  glm::vec2 at;
  float angle;
};

Pose pose_of(ServerFeed& feed, uint8_t number) {
  const Player* p = feed.world().resource<Players>().by_number(number);
  const Transform& t = *feed.world().get<Transform>(p->tank);
  return {glm::vec2(t.translation), t.rotation_z()};
}

// The n-th tick's: forward, then a turn, with the aim wandering off the grid.
InputFrame frame_for(uint32_t n) { return InputFrame{127, int8_t(n > 25 ? 90 : 0), 300.3f + float(n), -120.7f, 0}; }

TEST(CompactInputs, DriveATankAsInputsDoEvenWithADatagramLost) {
  ServerFeed feed;
  const size_t full = feed.join();
  const size_t compact = feed.connect();
  feed.join_as(compact, Join{feed.peer(compact).token, arena_protocol_version, arena_feature_compact_inputs, 0});
  feed.tick();
  const Pose full_start = pose_of(feed, 1), compact_start = pose_of(feed, 2);
  // Made ahead of the server as a client makes them: for the tick to come.
  const uint32_t first = feed.server_tick() + 4;
  std::vector<InputFrame> sent;  // newest first
  for (uint32_t tick = first; tick < first + 56; ++tick) {
    sent.insert(sent.begin(), frame_for(tick - first));
    feed.send_inputs(full, tick, {sent.begin(), sent.begin() + std::ptrdiff_t(std::min<size_t>(sent.size(), 8))});
    // Every second tick a datagram with four; the one for tick first + 21 is lost.
    const uint32_t n = tick - first + 1;
    if (n % 2 == 0 && tick != first + 21) {
      Inputs in{feed.peer(compact).acked,
                tick,
                {sent.begin(), sent.begin() + std::ptrdiff_t(std::min<size_t>(sent.size(), 4))}};
      feed.send(compact, encode(ClientPacket(CompactInputs{std::move(in)})));
    }
    feed.tick();
  }
  for (int i = 0; i < 8; ++i) feed.tick();
  // Short of the obstacles and each other: only the inputs moved them.
  const Pose full_end = pose_of(feed, 1), compact_end = pose_of(feed, 2);
  const glm::vec2 full_moved = full_end.at - full_start.at, compact_moved = compact_end.at - compact_start.at;
  ASSERT_GT(glm::length(full_moved), 100.0f) << "the inputs drove the tank";
  EXPECT_LT(glm::distance(full_moved, compact_moved), 1.0f);
  EXPECT_NEAR(full_end.angle - full_start.angle, compact_end.angle - compact_start.angle, 0.01f);
  // The turret turns to the aim as carried: on the grid.
  const Player* p = feed.world().resource<Players>().by_number(2);
  const AimTarget& aim = *feed.world().get<AimTarget>(p->turret);
  const InputFrame last = frame_for(55);
  EXPECT_EQ(aim.point, glm::vec2(compact_aim(last.aim_x), compact_aim(last.aim_y)));
}

}  // namespace
}  // namespace zk
