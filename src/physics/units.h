// World units ↔ Box2D units. The game speaks pixels (100 per metre by default);
// Box2D is tuned for metres, kilograms and seconds, so every length, velocity,
// force and impulse crosses here. Torques, angles and angular velocities pass
// unchanged; masses come back in kilograms from areas in square metres.
#pragma once

#include <box2d/b2_math.h>
#include <glm/vec2.hpp>

#include <cstdint>

#include "engine/entity.h"

namespace zk::physics {

// Pixels (or pixels per second, kg·px/s², kg·px/s) into metres.
inline b2Vec2 to_b2(glm::vec2 v, float pixels_per_meter) { return {v.x / pixels_per_meter, v.y / pixels_per_meter}; }
// Metres (or m/s) into pixels.
inline glm::vec2 from_b2(const b2Vec2& v, float pixels_per_meter) {
  return {v.x * pixels_per_meter, v.y * pixels_per_meter};
}

// Box2D's body user data carries the owning entity's bits.
inline uintptr_t entity_to_user_data(Entity e) { return static_cast<uintptr_t>(e.bits()); }
inline Entity entity_from_user_data(uintptr_t bits) {
  const auto b = static_cast<uint64_t>(bits);
  return Entity{static_cast<uint32_t>(b & 0xffffffffu), static_cast<uint32_t>(b >> 32)};
}
static_assert(sizeof(uintptr_t) >= sizeof(uint64_t), "entity bits must fit Box2D's user data");

}  // namespace zk::physics
