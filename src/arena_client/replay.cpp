/*
 * Drives tanks and bullets in a private physics world, apart from the game's own. start() rebuilds
 * the moving bodies, step() turns controls into track forces and advances time, and pose() and
 * bullet() read back by the index an entry had in start's lists. Obstacles and walls outlast a
 * start(), so set_walls() matters only when the bounds change.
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

#include <fmt/format.h>

namespace zk {

TankReplay::TankReplay() : world_(std::make_unique<World>()) {
  add_physics(*world_);
  spawn_arena_colliders(*world_);
  // What the spawning queued is applied here, so that the obstacles are in the world before the
  // first start().
  world_->apply_commands();
}

// Defaulted here because the header only forward-declares World, and unique_ptr needs the complete
// type to delete it.
TankReplay::~TankReplay() = default;
// A replay moved from has no world left: assign to it or destroy it, but call nothing else on it.
TankReplay::TankReplay(TankReplay&&) noexcept = default;
TankReplay& TankReplay::operator=(TankReplay&&) noexcept = default;

void TankReplay::start(std::span<const TankPose> poses, std::span<const FlyingBullet> bullets) {
  World& w = *world_;
  for (Entity e : tanks_) w.despawn(e);
  for (Entity e : bullets_) w.despawn(e);
  tanks_.clear();
  bullets_.clear();
  Commands cmd = w.commands();
  // Built in the order of `poses`, so index i means the same tank in `poses`, in step's controls
  // and in pose(i).
  for (size_t i = 0; i < poses.size(); ++i) tanks_.push_back(TankBuilder(cmd).with_physics().build());
  // A bullet's body as the gun makes it, already flying.
  for (const FlyingBullet& b : bullets)
    bullets_.push_back(cmd.spawn(Transform::from_xyz(b.position.x, b.position.y, 0.0f), RigidBody::dynamic,
                                 Collider::ball(bullet_radius), bullet_restitution,
                                 CollisionGroups{bullet_group, 0xFFFF}, Velocity{b.velocity, 0.0f})
                           .id());
  w.apply_commands();
  // Built by the commands just applied: each has its Transform and Velocity.
  for (size_t i = 0; i < poses.size(); ++i) {
    Transform* t = w.get<Transform>(tanks_[i]);
    Velocity* v = w.get<Velocity>(tanks_[i]);
    if (!t || !v) continue;
    // A pose is flat, so the depth the builder gave the body is kept.
    t->translation = glm::vec3(poses[i].position, t->translation.z);
    t->set_rotation_z(poses[i].rotation);
    *v = Velocity{poses[i].velocity, poses[i].angular_velocity};
  }
  // The old bodies out, the new ones in, weighed.
  simulate_physics(w, 0.0f);
}

void TankReplay::set_walls(const std::optional<ArenaBounds>& bounds) {
  const auto same = [](const std::optional<ArenaBounds>& a, const std::optional<ArenaBounds>& b) {
    // Two absent bounds count as equal, and `!a` stops the corners of an absent one from being
    // read.
    return a.has_value() == b.has_value() && (!a || (a->min == b->min && a->max == b->max));
  };
  // Unchanged bounds cost nothing, so this may be called repeatedly; a new replay has no walls, so
  // asking for none returns here.
  if (same(bounds, walls_at_)) return;
  World& w = *world_;
  for (Entity e : walls_) w.despawn(e);
  walls_.clear();
  walls_at_ = bounds;
  if (bounds) {
    Commands cmd = w.commands();
    for (const ArenaRect& r : arena_walls(*bounds)) {
      const Transform t = Transform::from_xyz(r.center.x, r.center.y, 0.0f);
      // The collider takes half extents: a wall 20 by 2 becomes cuboid(10, 1) around its centre.
      walls_.push_back(cmd.spawn(t, GlobalTransform::from(t), Collider::cuboid(r.size.x / 2.0f, r.size.y / 2.0f)).id());
    }
    w.apply_commands();
  }
  // A step of no time lets the physics take in the change without moving a tank; it runs for
  // removed walls too.
  simulate_physics(w, 0.0f);
}

Result<void> TankReplay::step(std::span<const TankControls> controls, float dt) {
  // A count that differs would drive a tank with another's controls, or read past them.
  if (controls.size() != tanks_.size())
    return Error{fmt::format("a replay of {} tanks given {} controls", tanks_.size(), controls.size())};
  World& w = *world_;
  for (size_t i = 0; i < tanks_.size(); ++i) {
    const Entity e = tanks_[i];
    const TankPhysics* tank = w.get<TankPhysics>(e);
    // The mass comes from the physics itself, which weighed the new bodies in start's step of no
    // time.
    const ReadMassProperties* mass = w.get<ReadMassProperties>(e);
    ExternalForce* force = w.get<ExternalForce>(e);
    if (!tank || !mass || !force) return Error{"a replayed tank without its physics"};
    const TankPose p = pose(i);
    // Forces for all tanks are worked out before the world advances, so each is judged from the
    // same moment. Assigning replaces the last step's force instead of adding to it.
    const TrackForces f = track_forces(*tank, controls[i], p.rotation, p.velocity, mass->mass, dt);
    *force = ExternalForce{f.force, f.torque};
  }
  simulate_physics(w, dt);
  return {};
}

TankPose TankReplay::pose(size_t tank) const {
  World& w = *world_;
  if (tank >= tanks_.size()) return {};
  const Transform* t = w.get<Transform>(tanks_[tank]);
  const Velocity* v = w.get<Velocity>(tanks_[tank]);
  // A default pose also answers for a tank without its components, so a caller cannot tell it from
  // one resting at the origin; check the index against size().
  if (!t || !v) return {};
  return TankPose{glm::vec2(t->translation), t->rotation_z(), v->linvel, v->angvel};
}

TankReplay::FlyingBullet TankReplay::bullet(size_t i) const {
  World& w = *world_;
  if (i >= bullets_.size()) return {};
  const Transform* t = w.get<Transform>(bullets_[i]);
  const Velocity* v = w.get<Velocity>(bullets_[i]);
  if (!t || !v) return {};
  return FlyingBullet{glm::vec2(t->translation), v->linvel};
}

}  // namespace zk
