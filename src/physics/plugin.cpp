#include "physics/plugin.h"

#include "engine/app.h"

namespace zk {

void PhysicsPlugin::build(App& app) {
  app.init_resource<PhysicsConfig>();
  app.insert_resource(PhysicsWorld(pixels_per_meter));
  app.add_event<CollisionEvent>();
  app.add_system(Stage::PhysicsSync, "physics_sync", physics_sync);
  app.add_system(Stage::PhysicsStep, "physics_step", physics_step);
  app.add_system(Stage::PhysicsWriteback, "physics_writeback", physics_writeback);
  app.add_system(Stage::PhysicsRemoval, "physics_removal", physics_removal);
}

}  // namespace zk
