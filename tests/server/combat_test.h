// What the game's tests share: players who joined for the game, their tanks
// put where the test wants them, bullets fired by hand.
#pragma once

#include "server/server_feed.h"

#include "combat/combat.h"
#include "engine/transform.h"
#include "physics/components.h"
#include "replication/registry.h"
#include "server/players.h"
#include "tank/replication.h"
#include "weapons/bullet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zk::test {

inline constexpr float up = 0.0f;  // a bullet's angle: 0 flies along +y
inline constexpr float down = 3.14159265f;
inline constexpr float right = -1.57079633f;
inline constexpr float left = 1.57079633f;

// Takes up what a client of this build does, and `features` besides.
inline size_t join_with(ServerFeed& feed, uint32_t features) {
  const size_t i = feed.connect();
  const ServerFeed::Peer& peer = feed.peer(i);
  feed.join_as(i, Join{peer.token, arena_protocol_version, features, peer.layout, 0, ""});
  return i;
}
inline size_t join_game(ServerFeed& feed) {
  return join_with(feed, arena_feature_game | arena_feature_layout | arena_feature_controls);
}

inline Player& player_of(ServerFeed& feed, size_t i) {
  Peer* peer = feed.world().resource<Players>().find(feed.peer(i).address);
  if (!peer || !peer->player) {
    ADD_FAILURE() << "peer " << i << " is no player";
    static Player none;
    return none;
  }
  return *peer->player;
}
inline Entity tank_of(ServerFeed& feed, size_t i) { return player_of(feed, i).tank; }

// Puts a tank at `at`, facing +y, standing still.
inline void place(ServerFeed& feed, Entity tank, glm::vec2 at) {
  Transform& t = feed.world().component<Transform>(tank);
  t.translation = glm::vec3(at, t.translation.z);
  t.set_rotation_z(0.0f);
  feed.world().component<Velocity>(tank) = Velocity{};
}
inline glm::vec2 place_of(ServerFeed& feed, Entity e) {
  return glm::vec2(feed.world().component<Transform>(e).translation);
}

// A bullet of `player` from `from`, as a gun would fire it on the next tick.
inline void fire(ServerFeed& feed, glm::vec2 from, float angle, uint16_t player) {
  feed.world().resource<Events<SpawnBulletEvent>>().send(SpawnBulletEvent{from, angle, EntityColor{}, player});
}

inline std::vector<Entity> bullets(ServerFeed& feed) {
  std::vector<Entity> out;
  feed.world().view<const Bullet>().each([&](Entity e, const Bullet&) { out.push_back(e); });
  return out;
}

inline void ticks(ServerFeed& feed, int n) {
  for (int i = 0; i < n; ++i) feed.tick();
}

// Ticks until no bullet is left, at most `most`; how many it took.
inline int until_no_bullets(ServerFeed& feed, int most) {
  for (int n = 1; n <= most; ++n) {
    feed.tick();
    if (bullets(feed).empty()) return n;
  }
  return -1;
}

// A field of a tank as peer `i` last held it (-1: not held).
inline float held_field(ServerFeed& feed, size_t i, uint32_t net_id, const char* field) {
  const EntityState* e = feed.peer(i).state.find(net_id);
  if (!e) return -1.0f;
  return feed.world().resource<ReplicationRegistry>().field(tank_body_kind, field).read_or(*e, -1.0f);
}

inline size_t lines_with(const ServerFeed& feed, const std::string& text) {
  size_t n = 0;
  for (const std::string& l : feed.lines) n += l == text ? 1 : 0;
  return n;
}

}  // namespace zk::test
