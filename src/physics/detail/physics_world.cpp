/*
 * Owns the Box2D world and maps entities to bodies through a sparse index table over a packed
 * record array, so lookup takes constant time and iteration has no gaps. Creating and destroying
 * bodies keep both arrays in step. Contact events pile up in the listener during Box2D calls and
 * leave when the owner flushes them.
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
  // Declared before the world, so it is built first and destroyed last; the world holds a raw
  // pointer to it.
  physics::ContactListener listener;
  b2World world;
  // Sparse set keyed by entity index: slot[index] is position + 1 in `dense` (0 = none).
  std::vector<uint32_t> slot;
  std::vector<PhysicsBody> dense;
};

PhysicsWorld::PhysicsWorld(float pixels_per_meter) {
  ZK_ASSERT(pixels_per_meter > 0.0f, "pixels per metre must be positive, got {}", pixels_per_meter);
  impl_ = std::make_unique<Impl>(pixels_per_meter);
}

PhysicsWorld::~PhysicsWorld() = default;
PhysicsWorld::PhysicsWorld(PhysicsWorld&&) noexcept = default;
PhysicsWorld& PhysicsWorld::operator=(PhysicsWorld&&) noexcept = default;

float PhysicsWorld::pixels_per_meter() const { return impl_->pixels_per_meter; }
b2World& PhysicsWorld::b2world() { return impl_->world; }

PhysicsBody& PhysicsWorld::create(Entity e, const b2BodyDef& def) {
  Impl& m = *impl_;
  // At least doubles the table: index 5 with 4 slots gives max(6, 8) = 8, the new ones zero.
  if (e.index >= m.slot.size()) m.slot.resize(std::max<size_t>(e.index + 1, m.slot.size() * 2), 0);
  ZK_ASSERT(m.slot[e.index] == 0, "{} already has a physics body (stale bodies go first)", e);
  b2BodyDef d = def;
  d.userData.pointer = physics::entity_to_user_data(e);
  PhysicsBody rec;
  rec.entity = e;
  rec.body = m.world.CreateBody(&d);
  m.dense.push_back(rec);
  m.slot[e.index] = static_cast<uint32_t>(m.dense.size());
  // This reference points into a vector: a later create may reallocate it, and a destroy may move
  // another record into its place.
  return m.dense.back();
}

PhysicsBody* PhysicsWorld::find(Entity e) {
  Impl& m = *impl_;
  if (e.index >= m.slot.size() || m.slot[e.index] == 0) return nullptr;
  PhysicsBody& rec = m.dense[m.slot[e.index] - 1];
  // The slot is chosen by index alone, so a different entity with the same index must be turned
  // away here.
  return rec.entity == e ? &rec : nullptr;
}

b2Body* PhysicsWorld::body(Entity e) {
  PhysicsBody* rec = find(e);
  return rec ? rec->body : nullptr;
}

void PhysicsWorld::destroy(Entity e) {
  Impl& m = *impl_;
  PhysicsBody* rec = find(e);
  if (!rec) return;
  m.world.DestroyBody(rec->body);
  const uint32_t pos = m.slot[e.index] - 1;
  const auto last = static_cast<uint32_t>(m.dense.size() - 1);
  // The last record fills the hole: destroying A in [A, B, C] moves C to position 0 and sets its
  // slot to 1.
  if (pos != last) {
    m.dense[pos] = m.dense[last];
    m.slot[m.dense[pos].entity.index] = pos + 1;
  }
  m.dense.pop_back();
  m.slot[e.index] = 0;
}

std::span<PhysicsBody> PhysicsWorld::bodies() { return impl_->dense; }
size_t PhysicsWorld::body_count() const { return impl_->dense.size(); }

void PhysicsWorld::flush_events(Events<CollisionEvent>& out) {
  auto& pending = impl_->listener.pending();
  for (const CollisionEvent& ev : pending) out.send(ev);
  pending.clear();
}

size_t PhysicsWorld::touching_pairs() const { return impl_->listener.touching_pairs(); }

}  // namespace zk
