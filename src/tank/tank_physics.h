// Tank driving on two tracks: grip that can be overcome (drift), drive along the
// body's own axis, steering torque.
//
//   Tank, Controllable, TankPhysics    components
//   apply_tracks_physics               sideways grip; sets `drifting`
//   drive_tanks                        throttle, automatic brake, steering (after the grip)
#pragma once

#include "engine/fwd.h"

#include <glm/vec2.hpp>

namespace zk {

// Marker of every tank body.
struct Tank {};

// Marker of entities steered by local input: the driven tank body, aiming turrets.
struct Controllable {};

// The controls of a tank driven from elsewhere (a player of the server): each
// in [-1, 1]; steer > 0 turns left. A Controllable tank reads the keys instead.
struct TankControls {
  float throttle = 0.0f;
  float steer = 0.0f;
};

// Constants in world units (pixels, kg); see each field.
struct TankPhysics {
  float lateral_grip = 3000.0f;  // largest sideways force per kg (px/s²)
  float slide_friction = 0.2f;   // share of that force exerted while sliding
  float turn_torque = 6.0f;      // steering torque, passed to the solver unchanged
  float max_speed = 640.0f;      // px/s at which the drive force reaches 0
  float drive_force = 1200.0f;   // at standstill, kg·px/s²
  float brake_force = 800.0f;    // largest automatic braking force, ≥ 0
  bool drifting = false;         // sideways grip exceeded this frame
};

// One tank's forces for a step of `dt`, as the two systems below apply them
// (the grip, then the drive, which depends on whether the grip held): for
// stepping a tank on its own, away from the world.
struct TrackForces {
  glm::vec2 force{0.0f};
  float torque = 0.0f;
  bool drifting = false;
};
TrackForces track_forces(const TankPhysics& tank, const TankControls& controls, float rotation, glm::vec2 velocity,
                         float mass, float dt);

// Forces that act "within this frame" act within the time the physics simulates
// this frame (physics_frame_time), which may differ from the frame's delta.
//
// Reads Time, PhysicsConfig, each Tank's Transform, Velocity and ReadMassProperties;
// replaces the ExternalForce's force vector with the grip force and writes
// TankPhysics::drifting.
void apply_tracks_physics(World& world);
// Reads keys, Time, PhysicsConfig, Transform, Velocity, mass and TankPhysics of Tank + Controllable
// bodies (and TankControls of bodies that carry them, instead of the keys for a
// Controllable one); adds the drive force to ExternalForce and sets its torque.
void drive_tanks(World& world);

}  // namespace zk
