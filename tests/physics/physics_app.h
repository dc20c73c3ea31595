// A headless app with the physics plugin, stepped at a fixed frame delta, and
// small spawners for the bodies the tests use.
#pragma once

#include "engine/engine.h"
#include "physics/detail/physics_world.h"
#include "physics/detail/systems.h"
#include "physics/plugin.h"

#include <glm/vec2.hpp>

#include <vector>

namespace zk::physics_test {

class PhysicsApp {
 public:
  explicit PhysicsApp(glm::vec2 gravity = {0.0f, 0.0f}, double frame_delta = 1.0 / 60.0) {
    app.add_plugin(MinimalPlugins{});
    app.add_plugin(PhysicsPlugin{});
    app.set_manual_delta(frame_delta);
    world().resource<PhysicsConfig>().gravity = gravity;
  }

  World& world() { return app.world(); }
  PhysicsWorld& physics() { return world().resource<PhysicsWorld>(); }

  // Runs `n` frames and keeps every collision event they produced.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      app.update();
      for (const CollisionEvent& e : reader_.read(world())) events.push_back(e);
    }
  }

  Entity dynamic_body(glm::vec2 at, Collider collider) {
    return world().spawn(Transform::from_xyz(at.x, at.y, 0.0f), RigidBody::dynamic, collider, Velocity{},
                         ReadMassProperties{});
  }
  Entity fixed_box(glm::vec2 at, glm::vec2 half) {
    return world().spawn(Transform::from_xyz(at.x, at.y, 0.0f), Collider::cuboid(half.x, half.y));
  }

  glm::vec2 position(Entity e) { return glm::vec2(world().component<Transform>(e).translation); }
  glm::vec2 velocity(Entity e) { return world().component<Velocity>(e).linvel; }

  App app;
  std::vector<CollisionEvent> events;

 private:
  EventReader<CollisionEvent> reader_;
};

// True when the event joins exactly `x` and `y`, in either order.
inline bool joins(const CollisionEvent& e, Entity x, Entity y) {
  return (e.a == x && e.b == y) || (e.a == y && e.b == x);
}

}  // namespace zk::physics_test
