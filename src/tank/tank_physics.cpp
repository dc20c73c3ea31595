#include "tank/tank_physics.h"

#include "engine/input.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "physics/components.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <utility>

namespace zk {

namespace {

glm::vec2 forward_of(const Transform& t) { return glm::vec2(t.rotation * glm::vec3(0, 1, 0)); }
glm::vec2 right_of(const Transform& t) { return glm::vec2(t.rotation * glm::vec3(1, 0, 0)); }

}  // namespace

namespace {

// Angles in radians, counterclockwise from +y: 0 faces (0, 1) and a quarter turn faces (-1, 0).
glm::vec2 forward_at(float rotation) { return {-std::sin(rotation), std::cos(rotation)}; }
glm::vec2 right_at(float rotation) { return {std::cos(rotation), std::sin(rotation)}; }

// The sideways grip: its force along the tank's right, and whether it slid.
std::pair<float, bool> grip(const TankPhysics& tank, glm::vec2 right, glm::vec2 velocity, float m, float dt) {
  // Divides by dt below, so callers return early when dt is not positive.
  const float v_side = glm::dot(velocity, right);
  const float needed = -v_side * m / dt;  // cancels the sideways velocity within this frame
  const float limit = tank.lateral_grip * m;
  // With mass 1, dt 1/60 and the default constants the limit is 3000. Sliding sideways at 40 px/s
  // needs 2400 and is cancelled; at 60 px/s it needs 3600, so the tank drifts and only 600 is
  // applied.
  if (std::abs(needed) > limit)
    return {(needed > 0.0f ? 1.0f : needed < 0.0f ? -1.0f : 0.0f) * tank.slide_friction * limit, true};
  return {needed, false};
}

// The drive along the tank's forward and the steering torque.
std::pair<float, float> drive(const TankControls& controls, bool drifting, glm::vec2 forward, glm::vec2 velocity,
                              float m, float dt, const TankPhysics& tank) {
  const float throttle = std::clamp(controls.throttle, -1.0f, 1.0f);
  const float steer = std::clamp(controls.steer, -1.0f, 1.0f) * tank.turn_torque;
  const float v_fwd = glm::dot(velocity, forward);
  float drive;
  if (throttle != 0.0f) {
    const float k = drifting ? 0.9f : 1.0f;
    // Thrust falls linearly with speed: full throttle at 320 of 640 px/s gives 600 of 1200, and
    // beyond the maximum it turns into a pull back. While drifting, the balance point drops to 576
    // px/s.
    drive = tank.drive_force * (throttle * k - v_fwd / tank.max_speed);
  } else if (drifting) {
    drive = 0.0f;  // coasts along its axis
  } else {
    // Brakes by at most what stops the tank in this step, so it doesn't reverse. With mass 1 and
    // dt 1/60, 10 px/s takes 600, while 30 px/s would take 1800 and is held to 800. std::clamp
    // needs brake_force to be non-negative.
    drive = dt <= 0.0f ? 0.0f : std::clamp(-v_fwd * m / dt, -tank.brake_force, tank.brake_force);
  }
  return {drive, steer * (drifting ? 0.8f : 1.0f)};
}

}  // namespace

TrackForces track_forces(const TankPhysics& tank, const TankControls& controls, float rotation, glm::vec2 velocity,
                         float mass, float dt) {
  TrackForces out;
  // An empty step yields zero forces and no drift.
  if (dt <= 0.0f) return out;
  const glm::vec2 right = right_at(rotation), forward = forward_at(rotation);
  const auto [side, drifting] = grip(tank, right, velocity, mass, dt);
  const auto [along, torque] = drive(controls, drifting, forward, velocity, mass, dt, tank);
  out.force = right * side + forward * along;
  out.torque = torque;
  out.drifting = drifting;
  return out;
}

void apply_tracks_physics(World& world) {
  const float dt = physics_frame_time(world.resource<PhysicsConfig>(), world.resource<Time>().delta_seconds());
  if (dt <= 0.0f) return;
  world.view<const Tank, const Transform, const Velocity, const ReadMassProperties, ExternalForce, TankPhysics>().each(
      [dt](const Tank&, const Transform& t, const Velocity& v, const ReadMassProperties& mp, ExternalForce& force,
           TankPhysics& tank) {
        const glm::vec2 r = right_of(t);
        const auto [f, drifting] = grip(tank, r, v.linvel, mp.mass, dt);
        tank.drifting = drifting;
        // Assigned, not added, so the previous frame's force is dropped before the drive adds its
        // share.
        force.force = r * f;
      });
}

namespace {

void drive(const TankControls& controls, float dt, const Transform& t, const Velocity& v, const ReadMassProperties& mp,
           ExternalForce& force, const TankPhysics& tank) {
  const glm::vec2 f = forward_of(t);
  const auto [along, torque] = drive(controls, tank.drifting, f, v.linvel, mp.mass, dt, tank);
  // Added on top of the grip force; the torque is assigned because the grip leaves it alone.
  force.force += f * along;
  force.torque = torque;
}

}  // namespace

void drive_tanks(World& world) {
  const auto& keys = world.resource<ButtonInput<KeyCode>>();
  const float dt = physics_frame_time(world.resource<PhysicsConfig>(), world.resource<Time>().delta_seconds());
  TankControls from_keys;
  if (keys.pressed(KeyCode::w)) from_keys.throttle += 1.0f;
  if (keys.pressed(KeyCode::s)) from_keys.throttle -= 1.0f;
  if (keys.pressed(KeyCode::a)) from_keys.steer += 1.0f;
  if (keys.pressed(KeyCode::d)) from_keys.steer -= 1.0f;

  // A controllable tank given its controls (the joined client's own, from the
  // input it sends) is driven by them alone, below: the keys are read once.
  world
      .view<const Tank, const Controllable, const Transform, const Velocity, const ReadMassProperties, ExternalForce,
            const TankPhysics>(exclude<TankControls>)
      .each([&](const Tank&, const Controllable&, const Transform& t, const Velocity& v, const ReadMassProperties& mp,
                ExternalForce& force, const TankPhysics& tank) { drive(from_keys, dt, t, v, mp, force, tank); });
  world
      .view<const Tank, const TankControls, const Transform, const Velocity, const ReadMassProperties, ExternalForce,
            const TankPhysics>()
      .each([&](const Tank&, const TankControls& controls, const Transform& t, const Velocity& v,
                const ReadMassProperties& mp, ExternalForce& force,
                const TankPhysics& tank) { drive(controls, dt, t, v, mp, force, tank); });
}

}  // namespace zk
