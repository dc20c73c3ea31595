// Physics components and resources, in world units (100 world units per metre):
// positions and lengths in pixels, velocities in pixels per second, forces in
// kilogram × pixels per second², torques unchanged (kg·m²/s²), masses in kg.
//
// A Collider without a RigidBody is fixed: it never moves, others collide with it.
#pragma once

#include "engine/entity.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>

namespace zk {

enum class RigidBody : uint8_t { dynamic, fixed, kinematic };

struct Collider {
  enum class Shape : uint8_t { ball, cuboid, capsule_y };
  Shape shape = Shape::ball;
  float radius = 0.0f;           // ball, capsule
  glm::vec2 half_extents{0.0f};  // cuboid
  float half_height = 0.0f;      // capsule: half the straight segment, along local y
  float density = 1.0f;

  static Collider ball(float radius) { return {Shape::ball, radius, {}, 0.0f, 1.0f}; }
  static Collider cuboid(float hx, float hy) { return {Shape::cuboid, 0.0f, {hx, hy}, 0.0f, 1.0f}; }
  // A capsule along local y: a segment of 2 × half_height capped by half-discs of `radius`.
  static Collider capsule_y(float half_height, float radius) {
    return {Shape::capsule_y, radius, {}, half_height, 1.0f};
  }
};

// Applied in every physics step until changed.
struct ExternalForce {
  glm::vec2 force{0.0f};
  float torque = 0.0f;
};

// Applied once, when the body enters the physics world.
struct ExternalImpulse {
  glm::vec2 impulse{0.0f};
  float torque_impulse = 0.0f;
};

struct Damping {
  float linear_damping = 0.0f;
  float angular_damping = 0.0f;
};

// How two touching colliders' coefficients combine.
enum class CoefficientCombineRule : uint8_t { average, min, multiply, max };

struct Friction {
  float coefficient = 0.5f;
  CoefficientCombineRule combine_rule = CoefficientCombineRule::average;
};

struct Restitution {
  float coefficient = 0.0f;
  CoefficientCombineRule combine_rule = CoefficientCombineRule::average;
};

// Read back after each step; written by the game to set a body's velocity.
struct Velocity {
  glm::vec2 linvel{0.0f};
  float angvel = 0.0f;
};

// Filled in once the body has entered the physics world (zero before).
struct ReadMassProperties {
  float mass = 0.0f;
  float principal_inertia = 0.0f;
  glm::vec2 local_center_of_mass{0.0f};
};

// Which colliders meet: two do when each one's `filter` shares a bit with the
// other's `memberships`. Without it a collider is in group 1 and meets all.
struct CollisionGroups {
  uint16_t memberships = 0x0001;
  uint16_t filter = 0xFFFF;
};

// Marks a collider whose contacts are reported as CollisionEvents.
struct ActiveEvents {
  bool collision_events = true;
};

struct CollisionEvent {
  enum class Kind : uint8_t { started, stopped };
  Kind kind = Kind::started;
  Entity a;
  Entity b;
};

// The physics world's settings (the game sets gravity at start-up).
struct PhysicsConfig {
  glm::vec2 gravity{0.0f, -98.1f};  // world units per second², as configured by the game
  float max_step = 1.0f / 60.0f;    // one step per frame, this long at most
  float time_scale = 1.0f;
  bool physics_pipeline_active = true;
  // Set for a frame by a game that keeps its own timeline (the joined client
  // runs its tank on the server's ticks): the physics simulates exactly this
  // long, in steps of at most `max_step`, instead of one capped step.
  std::optional<float> frame_time;
};

// What the physics simulates this frame, for systems whose forces must match
// it (a force that cancels a velocity "within this frame").
float physics_frame_time(const PhysicsConfig& config, float frame_delta);

}  // namespace zk
