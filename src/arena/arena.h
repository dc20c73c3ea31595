// The arena both ends share: four fixed boxes and the four world panels are its
// obstacles. The client draws them (`spawn_arena`); the server only needs their
// colliders (`spawn_arena_colliders`), from the same layout. The shared arena
// (the server's) is also closed by four walls around them all
// (`shared_arena_bounds`, `spawn_arena_walls`); the local arena has none.
#pragma once

#include "assets/assets.h"
#include "base/color.h"
#include "engine/commands.h"

#include <array>
#include <glm/vec2.hpp>

namespace zk {

inline constexpr Color arena_box_tint{0.1484375f, 0.16796875f, 0.24609375f, 1.0f};

struct ArenaRect {
  glm::vec2 center;
  glm::vec2 size;
};

// The four boxes, in spawn order.
inline constexpr std::array<ArenaRect, 4> arena_boxes{{
    {{400.0f, 400.0f}, {400.0f, 100.0f}},
    {{800.0f, 200.0f}, {100.0f, 500.0f}},
    {{-400.0f, 300.0f}, {200.0f, 200.0f}},
    {{0.0f, -600.0f}, {800.0f, 50.0f}},
}};

// Every obstacle: the boxes, then the panels.
std::vector<ArenaRect> arena_obstacles();

// The walls' inner edges: the box around every obstacle with this much room
// on each side (tanks drive round the outer obstacles, bullets bounce back in).
inline constexpr float arena_wall_margin = 500.0f;
inline constexpr float arena_wall_thickness = 100.0f;
inline constexpr Color arena_wall_tint{0.30078125f, 0.3203125f, 0.390625f, 1.0f};

struct ArenaBounds {
  glm::vec2 min{0.0f};
  glm::vec2 max{0.0f};
  bool contains(glm::vec2 p, float room = 0.0f) const {
    return p.x >= min.x + room && p.y >= min.y + room && p.x <= max.x - room && p.y <= max.y - room;
  }
};
ArenaBounds shared_arena_bounds();

// The four walls just outside `bounds` (their inner edges on its edges),
// overlapping at the corners; spawned as a bare cuboid collider each (the
// server's; the joined client draws them too, src/arena_hud).
std::array<ArenaRect, 4> arena_walls(const ArenaBounds& bounds);
void spawn_arena_walls(Commands& commands, const ArenaBounds& bounds);

// Queues one fixed box: a tinted rectangle sprite with a cuboid collider, no body.
void spawn_box(Commands& commands, AssetServer& assets, float x, float y, float width, float height);

// Start-up: gravity off, then the four arena boxes in order.
void spawn_arena(World& world);

// Start-up on the server: gravity off, then a bare collider for every obstacle.
void spawn_arena_colliders(World& world);

}  // namespace zk
