/*
 * Keeps one Box2D body per entity in a sparse set, so finding or removing a body takes no search.
 * Creation appends a record and points the entity's slot at it; removal fills the gap with the
 * last record. Contact events wait in the listener until a flush hands them on.
 */
#include "physics/detail/physics_world.h"

#include "base/fatal.h"
#include "engine/entity_format.h"
#include "physics/detail/contact_listener.h"
#include "physics/units.h"

#include <box2d/b2_body.h>
#include <box2d/b2_world.h>

#include <vector>

namespace zk {

struct PhysicsWorld::Impl {
  explicit Impl(float ppm) : pixels_per_meter(ppm), world(b2Vec2(0.0f, 0.0f)) { world.SetContactListener(&listener); }

  float pixels_per_meter;
  // Declared before `world` so that it outlives it: the world holds a raw pointer to it.
  physics::ContactListener listener;
  b2World world;
};

PhysicsWorld::PhysicsWorld(float pixels_per_meter) {
  ZK_ASSERT(pixels_per_meter > 0.0f, "pixels per metre must be positive, got {}", pixels_per_meter);
  impl_ = std::make_unique<Impl>(pixels_per_meter);
}

// Defaulted here because deleting through the unique_ptr needs the complete Impl.
PhysicsWorld::~PhysicsWorld() = default;
PhysicsWorld::PhysicsWorld(PhysicsWorld&&) noexcept = default;
PhysicsWorld& PhysicsWorld::operator=(PhysicsWorld&&) noexcept = default;

float PhysicsWorld::pixels_per_meter() const { return impl_->pixels_per_meter; }
b2World& PhysicsWorld::b2world() { return impl_->world; }

// The returned reference lasts only until the next create or destroy, which may move records.
PhysicsBody& PhysicsWorld::create(Entity e, const b2BodyDef& def) {
  if (e.index >= slot_.size()) slot_.resize(std::max<size_t>(e.index + 1, slot_.size() * 2), 0);
  ZK_ASSERT(slot_[e.index] == 0, "{} already has a physics body (stale bodies go first)", e);
  b2BodyDef d = def;
  d.userData.pointer = physics::entity_to_user_data(e);
  PhysicsBody rec;
  rec.entity = e;
  rec.body = impl_->world.CreateBody(&d);
  dense_.push_back(rec);
  slot_[e.index] = static_cast<uint32_t>(dense_.size());
  return dense_.back();
}

void PhysicsWorld::destroy(Entity e) {
  PhysicsBody* rec = find(e);
  if (!rec) return;
  // Must precede the swap below, which can overwrite `rec` with another entity's record.
  impl_->world.DestroyBody(rec->body);
  const uint32_t pos = slot_[e.index] - 1;
  const auto last = static_cast<uint32_t>(dense_.size() - 1);
  // With records A, B, C, destroying A moves C to position 0 and sets C's slot to 1.
  if (pos != last) {
    dense_[pos] = dense_[last];
    slot_[dense_[pos].entity.index] = pos + 1;
  }
  dense_.pop_back();
  slot_[e.index] = 0;
}

void PhysicsWorld::flush_events(Events<CollisionEvent>& out) {
  auto& pending = impl_->listener.pending();
  for (const CollisionEvent& ev : pending) out.send(ev);
  // Without this the next flush would send the same events again.
  pending.clear();
}

size_t PhysicsWorld::touching_pairs() const { return impl_->listener.touching_pairs(); }

}  // namespace zk
