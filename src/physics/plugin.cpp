/*
 * Registers the physics resources, stages and systems with an app, or sets up a bare World and
 * runs the same four systems on it by hand. Both routes keep one order: sync, step, write-back,
 * removal.
 */
#include "physics/plugin.h"

#include "engine/app.h"
#include "engine/hierarchy.h"
#include "engine/transform.h"
#include "engine/time.h"
#include "engine/world.h"
#include "physics/detail/physics_world.h"
#include "physics/detail/systems.h"

namespace zk {

void PhysicsPlugin::build(App& app) {
  app.init_resource<PhysicsConfig>();
  app.insert_resource(PhysicsWorld(pixels_per_meter));
  app.add_event<CollisionEvent>();
  app.add_stage_after(Stage::update, PhysicsStage::sync);
  app.add_stage_after(PhysicsStage::sync, PhysicsStage::step);
  app.add_stage_after(PhysicsStage::step, PhysicsStage::writeback);
  // Placed late so that entities despawned after write-back, but before this stage, lose their
  // bodies in the same frame.
  app.add_stage_before(Stage::last, PhysicsStage::removal);
  app.add_system(PhysicsStage::sync, "physics_sync", physics_sync)
      .reads<PhysicsConfig, RigidBody, Collider, Transform, Velocity, ExternalImpulse, Damping, Friction, Restitution,
             ActiveEvents, CollisionGroups>()
      .writes<PhysicsWorld, ReadMassProperties, ExternalImpulse>();
  app.add_system(PhysicsStage::step, "physics_step", physics_step)
      .reads<Time, PhysicsConfig, ExternalForce>()
      .writes<PhysicsWorld, Events<CollisionEvent>>();
  app.add_system(PhysicsStage::writeback, "physics_writeback", physics_writeback)
      .reads<PhysicsWorld>()
      .writes<Transform, Velocity>();
  app.add_system(PhysicsStage::removal, "physics_removal", physics_removal).writes<PhysicsWorld>();
}

void add_physics(World& world, float pixels_per_meter) {
  if (!world.get_resource<PhysicsConfig>()) world.insert_resource(PhysicsConfig{});
  // The step system fetches Time even when a fixed frame time overrides its delta.
  if (!world.get_resource<Time>()) world.insert_resource(Time{});
  world.insert_resource(PhysicsWorld(pixels_per_meter));
  world.insert_resource(Events<CollisionEvent>{});
}

void simulate_physics(World& world, float seconds) {
  // Bypasses the time scale and stays set after the call. With a max step of 0.02, 0.05 seconds
  // run as 0.02, 0.02 and 0.01; zero makes the step return early while sync still adds bodies.
  world.resource<PhysicsConfig>().frame_time = seconds;
  physics_sync(world);
  physics_step(world);
  physics_writeback(world);
  physics_removal(world);
  // Nobody reads these contacts: only the last batch is kept.
  world.resource<Events<CollisionEvent>>().update();
}

}  // namespace zk
