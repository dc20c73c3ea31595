// The physics plugin: rigid bodies and colliders simulated by Box2D 2.4, in world
// units (see components.h for the unit contract).
//
//   app.add_plugin(PhysicsPlugin{});             // 100 pixels per metre
//   world.resource<PhysicsConfig>().gravity = {0, 0};
//
// It inserts PhysicsConfig (unless present) and the PhysicsWorld resource,
// registers Events<CollisionEvent>, and declares its own stages with one system
// each: sync, step (once per frame: frame delta × time scale, at most max_step;
// or a frame time the game sets, in steps of at most max_step)
// and write-back right after the update stage, removal right before the last.
// Contacts are reported as CollisionEvents when either collider has ActiveEvents.
#pragma once

#include "engine/fwd.h"
#include "engine/schedule.h"
#include "physics/components.h"  // RigidBody, Collider, forces, events, PhysicsConfig

namespace zk {

// The physics plugin's stages, in frame order.
struct PhysicsStage {
  static constexpr Stage sync{"PhysicsSync"};            // new bodies, changed forces and velocities in
  static constexpr Stage step{"PhysicsStep"};            // one step; collision events
  static constexpr Stage writeback{"PhysicsWriteback"};  // positions and velocities out
  static constexpr Stage removal{"PhysicsRemoval"};      // bodies of despawned entities go
};

struct PhysicsPlugin {
  float pixels_per_meter = 100.0f;
  void build(App& app);
};

// A physics world stepped by hand beside the game's, in a World of its own (a
// replay of a few bodies): the plugin's resources, then `seconds` simulated at
// once: new bodies in, steps of at most max_step, write-back, removal. Zero
// seconds only brings new bodies in (and their mass properties out).
void add_physics(World& world, float pixels_per_meter = 100.0f);
void simulate_physics(World& world, float seconds);

}  // namespace zk
