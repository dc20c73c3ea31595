/*
 * Turns Box2D's per-fixture contact callbacks into one started and one stopped event per entity
 * pair, and sets a contact's friction and restitution before it is solved. Begin and end share a
 * sorted list of touch counts; the events they queue wait in a second list until the owner drains
 * it.
 */
#include "physics/detail/contact_listener.h"

#include "physics/detail/combine.h"
#include "physics/units.h"

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>

#include <algorithm>
#include <utility>

namespace zk::physics {

namespace {

FixtureTraits traits_of(b2Fixture* f) { return FixtureTraits::unpack(f->GetUserData().pointer); }

Entity entity_of(b2Fixture* f) { return entity_from_user_data(f->GetBody()->GetUserData().pointer); }

bool reports_events(b2Contact* c) {
  return traits_of(c->GetFixtureA()).reports_events || traits_of(c->GetFixtureB()).reports_events;
}

}  // namespace

ContactListener::ContactListener() {
  // Enough for a busy arena without growing during play.
  pairs_.reserve(256);
  pending_.reserve(256);
}

// Binary search for the first entry not below (lo, hi). That may be the end or another pair, so
// callers compare both keys: with (1,5) and (2,3) stored, looking up (1,7) lands on (2,3), which
// is also where inserting keeps the order.
std::vector<ContactListener::PairCount>::iterator ContactListener::find_pair(uint64_t lo, uint64_t hi) {
  return std::lower_bound(pairs_.begin(), pairs_.end(), std::pair(lo, hi),
                          [](const PairCount& p, const auto& key) { return std::pair(p.lo, p.hi) < key; });
}

void ContactListener::BeginContact(b2Contact* contact) {
  if (!reports_events(contact)) return;
  const Entity a = entity_of(contact->GetFixtureA());
  const Entity b = entity_of(contact->GetFixtureB());
  // Sorting the ids gives (A, B) and (B, A) the same key; the queued event keeps the fixture order
  // of the callback.
  const uint64_t lo = std::min(a.bits(), b.bits());
  const uint64_t hi = std::max(a.bits(), b.bits());
  auto it = find_pair(lo, hi);
  if (it != pairs_.end() && it->lo == lo && it->hi == hi) {
    ++it->count;
    return;
  }
  pairs_.insert(it, PairCount{lo, hi, 1});
  pending_.push_back({CollisionEvent::Kind::started, a, b});
}

void ContactListener::EndContact(b2Contact* contact) {
  if (!reports_events(contact)) return;
  const Entity a = entity_of(contact->GetFixtureA());
  const Entity b = entity_of(contact->GetFixtureB());
  const uint64_t lo = std::min(a.bits(), b.bits());
  const uint64_t hi = std::max(a.bits(), b.bits());
  auto it = find_pair(lo, hi);
  // Box2D only ends contacts it began, so the pair is there.
  if (it == pairs_.end() || it->lo != lo || it->hi != hi) return;
  // With two fixtures touching, the first end leaves 1 and returns; the second reaches 0 and
  // queues the stop.
  if (--it->count > 0) return;
  pairs_.erase(it);
  pending_.push_back({CollisionEvent::Kind::stopped, a, b});
}

void ContactListener::PreSolve(b2Contact* contact, const b2Manifold*) {
  b2Fixture* fa = contact->GetFixtureA();
  b2Fixture* fb = contact->GetFixtureB();
  const FixtureTraits ta = traits_of(fa);
  const FixtureTraits tb = traits_of(fb);
  contact->SetFriction(combine_coefficients(fa->GetFriction(), ta.friction_rule, fb->GetFriction(), tb.friction_rule));
  contact->SetRestitution(
      combine_coefficients(fa->GetRestitution(), ta.restitution_rule, fb->GetRestitution(), tb.restitution_rule));
}

}  // namespace zk::physics
