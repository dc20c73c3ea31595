#include "weapons/turret.h"

#include "assets/sprite.h"
#include "camera/camera.h"
#include "engine/transform.h"
#include "tank/tank_builder.h"
#include "tank/tank_physics.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace zk {

TurretBuilder::TurretBuilder(Commands commands) : cmd_(commands) {
  turret_ = cmd_.spawn(Transform::from_xyz(0.0f, 0.0f, 2.0f), GlobalTransform{}, Visibility{}, Turret{}).id();
}

TurretBuilder& TurretBuilder::controllable() {
  cmd_.insert(turret_, Controllable{});
  return *this;
}

TurretBuilder& TurretBuilder::with_gun(Entity gun) {
  cmd_.add_child(turret_, gun);
  return *this;
}

TurretBuilder& TurretBuilder::with_dark_graphics(ImageHandle image) {
  Sprite sprite;
  sprite.custom_size = glm::vec2(tank_canvas_size);
  sprite.texture = image;
  // Half a unit below the turret, not a whole one: the body's dark layer sits one unit
  // below the turret too, and at equal z the body's tracks could draw over the turret.
  Entity dark =
      cmd_.spawn(sprite, Transform::from_xyz(0.0f, 0.0f, turret_dark_z), GlobalTransform{}, Visibility{}).id();
  cmd_.add_child(turret_, dark);
  return *this;
}

float angle_from_up(float dx, float dy) {
  const float len_sq = dx * dx + dy * dy;
  if (len_sq == 0.0f) return 0.0f;
  const float magnitude = std::acos(std::clamp(dy / std::sqrt(len_sq), -1.0f, 1.0f));
  return dx > 0.0f ? -magnitude : magnitude;
}

namespace {

// The signed angle from u to g, with the sign of their 2-D cross product.
float signed_angle(glm::vec2 u, glm::vec2 g) {
  const float denom = glm::length(u) * glm::length(g);
  if (denom == 0.0f) return 0.0f;
  const float magnitude = std::acos(std::clamp(glm::dot(u, g) / denom, -1.0f, 1.0f));
  const float cross = u.x * g.y - u.y * g.x;
  return cross < 0.0f ? -magnitude : magnitude;
}

}  // namespace

namespace {

void aim(glm::vec2 target, Transform& local, const GlobalTransform& global) {
  const glm::vec2 d = target - glm::vec2(global.translation());
  const float alpha = angle_from_up(d.x, d.y);
  // The parent's world rotation as of the last propagation, from the turret itself.
  const glm::vec2 u = glm::vec2(local.rotation * glm::vec3(0, 1, 0));
  glm::vec2 g = glm::vec2(global.matrix[1]);
  if (glm::length(g) > 0.0f) g = glm::normalize(g);
  const float beta = signed_angle(u, g);
  local.set_rotation_z(alpha - beta);
}

}  // namespace

void update_turrets(World& world) {
  const glm::vec2 mouse = world.resource<WorldMousePos>().position;
  world.view<const Controllable, const Turret, Transform, const GlobalTransform>().each(
      [&](const Controllable&, const Turret&, Transform& local, const GlobalTransform& global) {
        aim(mouse, local, global);
      });
  world.view<const AimTarget, const Turret, Transform, const GlobalTransform>().each(
      [&](const AimTarget& target, const Turret&, Transform& local, const GlobalTransform& global) {
        aim(target.point, local, global);
      });
}

}  // namespace zk
