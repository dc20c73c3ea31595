#include "physics/plugin.h"

#include "engine/app.h"
#include "engine/hierarchy.h"
#include "engine/transform.h"
#include "engine/time.h"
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
  app.add_stage_before(Stage::last, PhysicsStage::removal);
  app.add_system(PhysicsStage::sync, "physics_sync", physics_sync)
      .reads<PhysicsConfig, RigidBody, Collider, Transform, Velocity, ExternalImpulse, Damping, Friction, Restitution,
             ActiveEvents>()
      .writes<PhysicsWorld, ReadMassProperties, ExternalImpulse>();
  app.add_system(PhysicsStage::step, "physics_step", physics_step)
      .reads<Time, PhysicsConfig, ExternalForce>()
      .writes<PhysicsWorld, Events<CollisionEvent>>();
  app.add_system(PhysicsStage::writeback, "physics_writeback", physics_writeback)
      .reads<PhysicsWorld>()
      .writes<Transform, Velocity>();
  app.add_system(PhysicsStage::removal, "physics_removal", physics_removal).writes<PhysicsWorld>();
}

}  // namespace zk
