// PhysicsWorld: the resource that owns the Box2D world and knows which body
// belongs to which entity.
//
//   world.resource<PhysicsWorld>().body(e)      // the entity's b2Body, or nullptr
//
// Sections: bodies (create / find / destroy), contact events, the Box2D world.
// The Box2D world and its listener live behind a unique_ptr so that the
// resource can move while Box2D keeps pointers into them.
#pragma once

#include "engine/entity.h"
#include "engine/events.h"
#include "physics/components.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

class b2Body;
class b2World;
struct b2BodyDef;

namespace zk {

// One simulated entity.
struct PhysicsBody {
  Entity entity;
  b2Body* body = nullptr;
  bool has_fixtures = false;
  // The velocity as last written back, so a game change can be told from our own.
  glm::vec2 written_linvel{0.0f};
  float written_angvel = 0.0f;
  // The place as last written back (or created at): a Transform that differs
  // was moved by the game (a kinematic body led by hand, a correction). The
  // rotation is kept as written, so an untouched one is told apart without trig.
  glm::vec2 written_position{0.0f};
  glm::quat written_rotation{1.0f, 0.0f, 0.0f, 0.0f};
  // The last angle the write-back turned into a rotation, and that rotation: a
  // body that did not turn reuses it instead of another sine and cosine.
  float turned_angle = std::numeric_limits<float>::quiet_NaN();
  glm::quat turned_rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

class PhysicsWorld {
 public:
  explicit PhysicsWorld(float pixels_per_meter = 100.0f);
  ~PhysicsWorld();
  PhysicsWorld(PhysicsWorld&&) noexcept;
  PhysicsWorld& operator=(PhysicsWorld&&) noexcept;

  float pixels_per_meter() const;
  b2World& b2world();

  // ---- bodies
  // Creates the body of `e`, which must not have one yet.
  PhysicsBody& create(Entity e, const b2BodyDef& def);
  // Inline: the systems look every simulated entity up a few times a frame.
  PhysicsBody* find(Entity e) {
    if (e.index >= slot_.size() || slot_[e.index] == 0) return nullptr;
    PhysicsBody& rec = dense_[slot_[e.index] - 1];
    return rec.entity == e ? &rec : nullptr;
  }
  b2Body* body(Entity e) {
    PhysicsBody* rec = find(e);
    return rec ? rec->body : nullptr;
  }
  // Destroys the body of `e`; Box2D ends its contacts, which queues their events.
  void destroy(Entity e);
  std::span<PhysicsBody> bodies() { return dense_; }
  size_t body_count() const { return dense_.size(); }

  // ---- contact events
  // Sends the events queued by Box2D's callbacks since the last call.
  void flush_events(Events<CollisionEvent>& out);
  // Entity pairs in touch that report events.
  size_t touching_pairs() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  // Sparse set keyed by entity index: slot_[index] is position + 1 in `dense_` (0 = none).
  std::vector<uint32_t> slot_;
  std::vector<PhysicsBody> dense_;
};

}  // namespace zk
