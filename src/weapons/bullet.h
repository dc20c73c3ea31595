// Bullets: small dynamic balls launched by a one-time impulse along the gun's +y,
// drawn in the firing gun's colour, gone 15 s after they were fired.
#pragma once

#include "colors/entity_color.h"
#include "engine/events.h"
#include "physics/components.h"

#include <glm/vec2.hpp>

#include <cstddef>

namespace zk {

// A gun's request for one bullet.
struct SpawnBulletEvent {
  glm::vec2 position{0.0f};  // world pixels
  float angle = 0.0f;        // world rotation about z; 0 points along +y
  EntityColor color;
  uint16_t player = 0;  // the firing gun's player (0: none, a local gun)
};

struct Bullet {
  float age = 0.0f;  // seconds since spawned
  float angle = 0.0f;
};

inline constexpr float bullet_lifetime = 15.0f;
// A player's bullets in flight at once, at most: firing past it retires that
// player's oldest. Unchecked, a held trigger keeps about 80 alive (15 s at one
// shot per 0.18 s reload, after the magazine), and 64 players' over 5,000 are
// more entities than a client takes in (max_replicated_entities, 4,096) and
// more than the server can rank for 64 snapshots every other tick. 64 players
// x 32 + 64 tanks is 2,112 entities.
inline constexpr size_t max_bullets_per_player = 32;
inline constexpr float bullet_radius = 10.0f;
inline constexpr float bullet_impulse = 30.0f;
// Half its speed kept in a bounce (averaged with what it hits).
inline constexpr Restitution bullet_restitution{0.5f, CoefficientCombineRule::average};
// Bullets are a group of their own, so that a body may let them through.
inline constexpr uint16_t bullet_group = 0x0004;
inline constexpr const char* bullet_texture = "bullets/small_bullet.png";

// Turns each unseen SpawnBulletEvent, in order, into a bullet entity.
struct SpawnBullets {
  EventReader<SpawnBulletEvent> reader;
  void operator()(World& world);
};

// A hook for hit handling: it takes the collision events and changes nothing.
// (The game's rules read the same events on the server: combat/combat.h.)
struct DetectBulletHits {
  EventReader<CollisionEvent> reader;
  void operator()(World& world);
};

// Ages every bullet; retires those 15 s old.
void update_bullets(World& world);

// Retires the oldest bullets of each player (PlayerNumber other than 0) who has
// more than max_bullets_per_player alive. The server's rule; a local gun's
// bullets (player 0) are never counted.
void retire_oldest_bullets(World& world);

}  // namespace zk
