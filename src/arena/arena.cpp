/*
 * Turns the shared layout into entities queued through Commands, after zeroing gravity:
 * spawn_arena gives the boxes sprites and colliders, spawn_arena_colliders gives boxes and panels
 * colliders alone.
 */
#include "arena/arena.h"

#include "assets/assets.h"
#include "assets/sprite.h"
#include "engine/transform.h"
#include "physics/components.h"
#include "ui/world_ui.h"

namespace zk {

std::vector<ArenaRect> arena_obstacles() {
  std::vector<ArenaRect> out(arena_boxes.begin(), arena_boxes.end());
  // Panels sit centred on x = 0 and share one outer size; only y differs.
  for (const StartPanel& p : start_panels) out.push_back({{0.0f, p.y}, panel_outer_size});
  return out;
}

void spawn_box(Commands& commands, AssetServer& assets, float x, float y, float width, float height) {
  Sprite sprite;
  sprite.color = arena_box_tint;
  sprite.custom_size = glm::vec2(width, height);
  sprite.texture = assets.load("misc/rectangle.png");
  Transform t = Transform::from_xyz(x, y, 0.0f);
  // The collider takes half extents, the sprite full ones: a 400 by 100 box passes 200 and 50
  // here.
  commands.spawn(sprite, t, GlobalTransform::from(t), Visibility{}, Collider::cuboid(width / 2.0f, height / 2.0f));
}

void spawn_arena(World& world) {
  world.resource<PhysicsConfig>().gravity = {0.0f, 0.0f};
  auto& assets = world.resource<AssetServer>();
  Commands cmd = world.commands();
  // Boxes only: unlike spawn_arena_colliders, this loop leaves out the start panels.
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
