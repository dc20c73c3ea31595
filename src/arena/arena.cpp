/*
 * Turns the fixed box and panel layout into obstacle rectangles, outer bounds, walls and spawned
 * entities. The bounds are computed from the same obstacle list that the collider spawner walks,
 * so a changed box or panel moves the walls with it. Rectangles hold full sizes and are halved
 * wherever a collider or an edge is needed.
 */
#include "arena/arena.h"

#include "assets/assets.h"
#include "assets/sprite.h"
#include "engine/transform.h"
#include "physics/components.h"
#include "ui/world_ui.h"

#include <glm/common.hpp>

namespace zk {

std::vector<ArenaRect> arena_obstacles() {
  std::vector<ArenaRect> out(arena_boxes.begin(), arena_boxes.end());
  for (const StartPanel& p : start_panels) out.push_back({{0.0f, p.y}, panel_outer_size});
  return out;
}

ArenaBounds shared_arena_bounds() {
  const std::vector<ArenaRect> obstacles = arena_obstacles();
  // Seeded from a real obstacle, so the origin is not pulled in by default; front() is valid
  // because the fixed boxes come first.
  ArenaBounds b{obstacles.front().center, obstacles.front().center};
  for (const ArenaRect& r : obstacles) {
    b.min = glm::min(b.min, r.center - r.size * 0.5f);
    // The box centred at x 800 and 100 wide reaches 850, which puts the right inner edge at 1350
    // unless a panel reaches further.
    b.max = glm::max(b.max, r.center + r.size * 0.5f);
  }
  b.min -= glm::vec2(arena_wall_margin);
  b.max += glm::vec2(arena_wall_margin);
  return b;
}

std::array<ArenaRect, 4> arena_walls(const ArenaBounds& b) {
  const float t = arena_wall_thickness;
  const glm::vec2 size = b.max - b.min;
  const glm::vec2 mid = (b.min + b.max) * 0.5f;
  // Top and bottom span the corners; left and right fit between them.
  return {{
      {{mid.x, b.max.y + t * 0.5f}, {size.x + 2.0f * t, t}},
      {{mid.x, b.min.y - t * 0.5f}, {size.x + 2.0f * t, t}},
      {{b.min.x - t * 0.5f, mid.y}, {t, size.y}},
      {{b.max.x + t * 0.5f, mid.y}, {t, size.y}},
  }};
}

void spawn_arena_walls(Commands& commands, const ArenaBounds& bounds) {
  for (const ArenaRect& w : arena_walls(bounds)) {
    Transform t = Transform::from_xyz(w.center.x, w.center.y, 0.0f);
    commands.spawn(t, GlobalTransform::from(t), Collider::cuboid(w.size.x / 2.0f, w.size.y / 2.0f));
  }
}

void spawn_box(Commands& commands, AssetServer& assets, float x, float y, float width, float height) {
  Sprite sprite;
  sprite.color = arena_box_tint;
  sprite.custom_size = glm::vec2(width, height);
  sprite.texture = assets.load("misc/rectangle.png");
  Transform t = Transform::from_xyz(x, y, 0.0f);
  commands.spawn(sprite, t, GlobalTransform::from(t), Visibility{}, Collider::cuboid(width / 2.0f, height / 2.0f));
}

void spawn_arena(World& world) {
  world.resource<PhysicsConfig>().gravity = {0.0f, 0.0f};
  auto& assets = world.resource<AssetServer>();
  Commands cmd = world.commands();
  // Panels get nothing here, unlike in spawn_arena_colliders.
  for (const ArenaRect& box : arena_boxes) spawn_box(cmd, assets, box.center.x, box.center.y, box.size.x, box.size.y);
}

void spawn_arena_colliders(World& world) {
  world.resource<PhysicsConfig>().gravity = {0.0f, 0.0f};
  Commands cmd = world.commands();
  for (const ArenaRect& r : arena_obstacles()) {
    Transform t = Transform::from_xyz(r.center.x, r.center.y, 0.0f);
    cmd.spawn(t, GlobalTransform::from(t), Collider::cuboid(r.size.x / 2.0f, r.size.y / 2.0f));
  }
}

}  // namespace zk
