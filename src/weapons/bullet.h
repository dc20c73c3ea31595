// Bullets: small dynamic balls launched by a one-time impulse along the gun's +y,
// drawn in the firing gun's colour, gone 15 s after they were fired.
#pragma once

#include "colors/entity_color.h"
#include "engine/events.h"
#include "physics/components.h"

#include <glm/vec2.hpp>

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
struct DetectBulletHits {
  EventReader<CollisionEvent> reader;
  void operator()(World& world);
};

// Ages every bullet; retires those 15 s old.
void update_bullets(World& world);

}  // namespace zk
