/*
 * Builds the play field's fixed obstacles, deriving each box's sprite and collider from one width
 * and height so that what is drawn matches what is hit.
 */
#include "client/arena.h"

#include "assets/assets.h"
#include "assets/sprite.h"
#include "engine/transform.h"
#include "physics/components.h"

namespace zk {

void spawn_box(Commands& commands, AssetServer& assets, float x, float y, float width, float height) {
  Sprite sprite;
  sprite.color = arena_box_tint;
  sprite.custom_size = glm::vec2(width, height);
  sprite.texture = assets.load("misc/rectangle.png");
  Transform t = Transform::from_xyz(x, y, 0.0f);
  // The collider takes half extents where the sprite takes the full size: a 400 by 100 box passes
  // 200 and 50.
  commands.spawn(sprite, t, GlobalTransform::from(t), Visibility{}, Collider::cuboid(width / 2.0f, height / 2.0f));
}

void spawn_arena(World& world) {
  // The game is seen from above, so no direction in the plane is down.
  world.resource<PhysicsConfig>().gravity = {0.0f, 0.0f};
  auto& assets = world.resource<AssetServer>();
  Commands cmd = world.commands();
  spawn_box(cmd, assets, 400.0f, 400.0f, 400.0f, 100.0f);
  spawn_box(cmd, assets, 800.0f, 200.0f, 100.0f, 500.0f);
  spawn_box(cmd, assets, -400.0f, 300.0f, 200.0f, 200.0f);
  spawn_box(cmd, assets, 0.0f, -600.0f, 800.0f, 50.0f);
}

}  // namespace zk
