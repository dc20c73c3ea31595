// The rules of combat: every tank has health; a bullet that hits a tank damages
// it and is gone; two bullets that meet destroy each other; a tank at no health
// is destroyed (it keeps its entity, but nothing hits it and it does nothing)
// and comes back after a while, protected from damage for a moment.
//
//   Health, SpawnProtection, Destroyed   components of a tank body
//   BulletHit, BulletsMet, TankDestroyed, TankRespawned   events, for whoever
//                                        shows or scores them
//   RespawnPlacement                     where a destroyed tank comes back (the
//                                        server's free spawn point); by default
//                                        where it was
//
// The systems (plugin.h) run on the server only: the client reads the outcome
// from the snapshots (replication.h).
#pragma once

#include "engine/entity.h"
#include "engine/events.h"
#include "engine/fwd.h"
#include "physics/components.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <functional>

namespace zk {

inline constexpr uint16_t max_health = 100;
inline constexpr uint16_t bullet_damage = 25;  // four hits
inline constexpr float respawn_seconds = 3.0f;
inline constexpr float protection_seconds = 1.5f;

struct Health {
  uint16_t value = max_health;
};

// Just back: hits cost no health (the bullet still vanishes on the tank).
struct SpawnProtection {
  float seconds_left = protection_seconds;
};

// A destroyed tank, until it comes back: its collider is kept here while it
// has none, its turret held where it aimed.
struct Destroyed {
  float seconds_left = respawn_seconds;
  Collider collider;
  glm::vec2 aim{0.0f};
};

// A bullet hit a tank (and is gone): where, whose, and what it cost.
struct BulletHit {
  Entity tank, bullet;
  glm::vec2 at{0.0f};
  uint16_t shooter = 0;  // the bullet's player (0: a local gun's)
  uint16_t victim = 0;   // the tank's player
  uint16_t damage = 0;   // 0 on a protected tank
  uint16_t health = 0;   // left after the hit
};

// Two bullets met and destroyed each other.
struct BulletsMet {
  Entity a, b;
  glm::vec2 at{0.0f};
};

// A tank's health reached zero. The bullet is still in the world for the rest
// of the stage (it goes at the stage's end), so that the server can read who
// fired it.
struct TankDestroyed {
  Entity tank, bullet;
  glm::vec2 at{0.0f};
  uint16_t killer = 0;  // the bullet's player; equal to `victim` for one's own bullet
  uint16_t victim = 0;
};

struct TankRespawned {
  Entity tank;
  glm::vec2 at{0.0f};
  uint16_t player = 0;
};

struct RespawnPlacement {
  std::function<glm::vec2(World&, Entity)> place;
};

// Takes this frame's contacts: bullet against tank damages (or, protected,
// only stops), bullet against bullet destroys both; every other contact
// (boxes, panels, walls) stays the bounce it was.
struct ResolveBulletHits {
  EventReader<CollisionEvent> reader;
  void operator()(World& world);
};

// The joined client's own shots under the game's rules (no damage here, the
// server counts that): a predicted bullet that touches a tank or another
// bullet is gone, as the server's is, so that the shot here and the server's
// end alike. Off (the local arena, a server without the game): bullets bounce.
struct PredictedRules {
  bool on = false;
};
struct PredictBulletContacts {
  EventReader<CollisionEvent> reader;
  void operator()(World& world);
};

// Gives every tank without health its full health.
void arm_new_tanks(World& world);
// A destroyed tank stands still and does nothing: no drive, no fire, its turret held.
void hold_destroyed_tanks(World& world);
// Counts down destruction and protection; a tank whose time is up comes back
// where RespawnPlacement says, with full health, its collider and protection.
void count_down_destruction(World& world);

// What the rules do to a tank, for the systems above and tests.
void destroy_tank(World& world, Entity tank);
void respawn_tank(World& world, Entity tank, glm::vec2 at);
bool is_destroyed(World& world, Entity tank);

}  // namespace zk
