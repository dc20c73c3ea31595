/*
 * Runs tanks and bullets forward in a private physics world, apart from the one the game draws.
 * start clears the bodies of the last run and places new ones, step sets the track forces and
 * advances the physics once, and pose and bullet read the result. Indices follow the order of the
 * spans given to start, so start must come before the others.
 */
#include "arena_client/replay.h"

#include "arena/arena.h"
#include "engine/commands.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "physics/components.h"
#include "physics/plugin.h"
#include "tank/tank_builder.h"
#include "weapons/bullet.h"

#include <cassert>

namespace zk {

// The obstacles are spawned once here and stay: start despawns only the tanks and bullets it
// listed itself, so a new replay does not rebuild the arena.
TankReplay::TankReplay() : world_(std::make_unique<World>()) {
  add_physics(*world_);
  spawn_arena_colliders(*world_);
  world_->apply_commands();
}

TankReplay::~TankReplay() = default;
TankReplay::TankReplay(TankReplay&&) noexcept = default;
TankReplay& TankReplay::operator=(TankReplay&&) noexcept = default;

void TankReplay::start(std::span<const TankPose> poses, std::span<const FlyingBullet> bullets) {
  World& w = *world_;
  for (Entity e : tanks_) w.despawn(e);
  for (Entity e : bullets_) w.despawn(e);
  tanks_.clear();
  bullets_.clear();
  Commands cmd = w.commands();
  for (size_t i = 0; i < poses.size(); ++i) tanks_.push_back(TankBuilder(cmd).with_physics().build());
  // A bullet's body as the gun makes it, already flying.
  for (const FlyingBullet& b : bullets)
    bullets_.push_back(cmd.spawn(Transform::from_xyz(b.position.x, b.position.y, 0.0f), RigidBody::dynamic,
                                 Collider::ball(bullet_radius), bullet_restitution,
                                 CollisionGroups{bullet_group, 0xFFFF}, Velocity{b.velocity, 0.0f})
                           .id());
  // The spawns are queued commands; they must be applied before the component lookups below can
  // find anything.
  w.apply_commands();
  for (size_t i = 0; i < poses.size(); ++i) {
    Transform& t = w.component<Transform>(tanks_[i]);
    // Only x and y come from the pose; the depth the builder chose is kept.
    t.translation = glm::vec3(poses[i].position, t.translation.z);
    t.set_rotation_z(poses[i].rotation);
    w.component<Velocity>(tanks_[i]) = Velocity{poses[i].velocity, poses[i].angular_velocity};
  }
  // The old bodies out, the new ones in, weighed.
  simulate_physics(w, 0.0f);
}

void TankReplay::step(std::span<const TankControls> controls, float dt) {
  assert(controls.size() == tanks_.size());
  World& w = *world_;
  // Forces for all tanks are set from the same moment before the physics moves anything, so the
  // order of the tanks does not change what each is driven by. Assigning ExternalForce replaces
  // the last step's force rather than adding to it.
  for (size_t i = 0; i < tanks_.size(); ++i) {
    const Entity e = tanks_[i];
    const TankPose p = pose(i);
    // The mass read here is why start ends with a zero-length simulation: the bodies have been
    // weighed before the first step.
    const TrackForces f = track_forces(w.component<TankPhysics>(e), controls[i], p.rotation, p.velocity,
                                       w.component<ReadMassProperties>(e).mass, dt);
    w.component<ExternalForce>(e) = ExternalForce{f.force, f.torque};
  }
  simulate_physics(w, dt);
}

TankPose TankReplay::pose(size_t tank) const {
  World& w = *world_;
  const Transform& t = w.component<Transform>(tanks_[tank]);
  const Velocity& v = w.component<Velocity>(tanks_[tank]);
  return TankPose{glm::vec2(t.translation), t.rotation_z(), v.linvel, v.angvel};
}

TankReplay::FlyingBullet TankReplay::bullet(size_t i) const {
  World& w = *world_;
  return FlyingBullet{glm::vec2(w.component<Transform>(bullets_[i]).translation),
                      w.component<Velocity>(bullets_[i]).linvel};
}

}  // namespace zk
