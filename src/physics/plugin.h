// The physics plugin: rigid bodies and colliders simulated by Box2D 2.4, in world
// units (see components.h for the unit contract).
//
//   app.add_plugin(PhysicsPlugin{});             // 100 pixels per metre
//   world.resource<PhysicsConfig>().gravity = {0, 0};
//
// It inserts PhysicsConfig (unless present) and the PhysicsWorld resource,
// registers Events<CollisionEvent>, and adds one system to each physics stage:
// sync, step (once per frame: frame delta × time scale, at most max_step),
// write-back and removal. Contacts are reported as CollisionEvents when either
// collider has ActiveEvents.
#pragma once

#include "physics/components.h"            // RigidBody, Collider, forces, events, PhysicsConfig
#include "physics/detail/physics_world.h"  // PhysicsWorld, PhysicsBody
#include "physics/detail/systems.h"        // physics_sync / step / writeback / removal

namespace zk {

class App;

struct PhysicsPlugin {
  float pixels_per_meter = 100.0f;
  void build(App& app);
};

}  // namespace zk
