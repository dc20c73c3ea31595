// The Box2D contact listener: sets each contact's friction and restitution by
// the colliders' combine rules, and turns touch begin/end into CollisionEvents.
//
// A pair of entities may touch through several fixtures (a capsule is three),
// so touches are counted per entity pair: the first begins the collision, the
// last to end stops it. Events are only queued here; nothing in the Box2D world
// is created or destroyed inside a callback, and the ECS world is not touched.
#pragma once

#include "physics/components.h"

#include <box2d/b2_world_callbacks.h>

#include <cstdint>
#include <vector>

namespace zk::physics {

class ContactListener final : public b2ContactListener {
 public:
  ContactListener();

  void BeginContact(b2Contact* contact) override;
  void EndContact(b2Contact* contact) override;
  void PreSolve(b2Contact* contact, const b2Manifold* old_manifold) override;

  // The events queued since the last call; the caller moves them on, then clears.
  std::vector<CollisionEvent>& pending() { return pending_; }
  // Entity pairs currently touching with events on (for tests and diagnostics).
  size_t touching_pairs() const { return pairs_.size(); }

 private:
  struct PairCount {
    uint64_t lo;
    uint64_t hi;
    uint32_t count;
  };
  // The pair's place in `pairs_` (where it is, or would be inserted).
  std::vector<PairCount>::iterator find_pair(uint64_t lo, uint64_t hi);

  // Sorted by (lo, hi); kept small by only tracking pairs that report events.
  std::vector<PairCount> pairs_;
  std::vector<CollisionEvent> pending_;
};

}  // namespace zk::physics
