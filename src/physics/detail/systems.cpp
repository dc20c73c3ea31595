#include "physics/detail/systems.h"

#include "engine/time.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "physics/components.h"
#include "physics/detail/combine.h"
#include "physics/detail/physics_world.h"
#include "physics/detail/shapes.h"
#include "physics/units.h"

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <algorithm>

namespace zk {

namespace {

constexpr int velocity_iterations = 8;
constexpr int position_iterations = 3;

b2BodyType body_type(const RigidBody* rb) {
  if (!rb) return b2_staticBody;  // a collider alone is a fixed obstacle
  switch (*rb) {
    case RigidBody::dynamic: return b2_dynamicBody;
    case RigidBody::kinematic: return b2_kinematicBody;
    case RigidBody::fixed: return b2_staticBody;
  }
  return b2_staticBody;
}

void create_body(World& world, PhysicsWorld& pw, Entity e, const Transform& t) {
  const float ppm = pw.pixels_per_meter();
  b2BodyDef def;
  def.type = body_type(world.get<RigidBody>(e));
  def.position = physics::to_b2(glm::vec2(t.translation), ppm);
  def.angle = t.rotation_z();
  if (const Velocity* v = world.get<Velocity>(e)) {
    def.linearVelocity = physics::to_b2(v->linvel, ppm);
    def.angularVelocity = v->angvel;
  }
  if (const Damping* d = world.get<Damping>(e)) {
    def.linearDamping = d->linear_damping;
    def.angularDamping = d->angular_damping;
  }
  PhysicsBody& rec = pw.create(e, def);
  rec.written_position = glm::vec2(t.translation);
  rec.written_rotation = t.rotation;
  if (const Velocity* v = world.get<Velocity>(e)) {
    rec.written_linvel = v->linvel;
    rec.written_angvel = v->angvel;
  }
}

// Reports what the body weighs now that its fixtures are in place.
void write_mass(World& world, PhysicsWorld& pw, const PhysicsBody& rec) {
  ReadMassProperties* out = world.get<ReadMassProperties>(rec.entity);
  if (!out) return;
  const b2Body& b = *rec.body;
  const b2Vec2 c = b.GetLocalCenter();
  out->mass = b.GetMass();
  // Box2D reports inertia about the body origin; the principal one is about the centre.
  out->principal_inertia = b.GetInertia() - b.GetMass() * b2Dot(c, c);
  out->local_center_of_mass = physics::from_b2(c, pw.pixels_per_meter());
}

void attach_fixtures(World& world, PhysicsWorld& pw, PhysicsBody& rec, const Collider& c) {
  static const Friction default_friction{};
  static const Restitution default_restitution{};
  const Friction* f = world.get<Friction>(rec.entity);
  const Restitution* r = world.get<Restitution>(rec.entity);
  const ActiveEvents* ev = world.get<ActiveEvents>(rec.entity);
  physics::FixtureTraits traits;
  traits.reports_events = ev && ev->collision_events;
  traits.friction_rule = (f ? *f : default_friction).combine_rule;
  traits.restitution_rule = (r ? *r : default_restitution).combine_rule;
  physics::add_collider_fixtures(*rec.body, c, pw.pixels_per_meter(), f ? *f : default_friction,
                                 r ? *r : default_restitution, traits);
  if (const CollisionGroups* g = world.get<CollisionGroups>(rec.entity)) {
    b2Filter filter;
    filter.categoryBits = g->memberships;
    filter.maskBits = g->filter;
    for (b2Fixture* fixture = rec.body->GetFixtureList(); fixture; fixture = fixture->GetNext())
      fixture->SetFilterData(filter);
  }
  rec.has_fixtures = true;
}

// Destroys bodies whose entity is gone or lost its Collider and RigidBody, and
// fixtures whose Collider was removed from a body that stays. A body is stale
// when its entity is gone, lost its Transform, or has neither a Collider nor a
// RigidBody, or its RigidBody kind changed (the body is then rebuilt).
void remove_stale_bodies(World& world, PhysicsWorld& pw) {
  // Every body is checked twice a frame: the pools are looked up once, not per body.
  const Pool<Transform>& transforms = world.pool<Transform>();
  const Pool<RigidBody>& rigid_bodies = world.pool<RigidBody>();
  const Pool<Collider>& colliders = world.pool<Collider>();
  // Backwards: destroying swaps the last (already visited) record into place.
  for (size_t i = pw.body_count(); i-- > 0;) {
    PhysicsBody& rec = pw.bodies()[i];
    const Entity e = rec.entity;
    const RigidBody* rb = rigid_bodies.find(e);
    const bool has_collider = colliders.find(e) != nullptr;
    const bool stale =
        !world.valid(e) || !transforms.find(e) || (!rb && !has_collider) || rec.body->GetType() != body_type(rb);
    if (stale) {
      pw.destroy(e);
    } else if (rec.has_fixtures && !has_collider) {
      physics::remove_fixtures(*rec.body);
      rec.has_fixtures = false;
      write_mass(world, pw, rec);
    }
  }
}

// The angle of the rotation last written, as the game's Transform would read it.
float written_angle(const PhysicsBody& rec) {
  Transform written;
  written.rotation = rec.written_rotation;
  return written.rotation_z();
}

// What the game changed since the last frame: velocities, damping, impulses.
void push_game_changes(World& world, PhysicsWorld& pw) {
  const float ppm = pw.pixels_per_meter();
  // Places the game wrote since the last write-back move the body there.
  world.view<const RigidBody, const Transform>().each([&](Entity e, const RigidBody&, const Transform& t) {
    PhysicsBody* rec = pw.find(e);
    if (!rec) return;
    const glm::vec2 p(t.translation);
    // Untouched since the write-back (most bodies, most frames): no angle to work out.
    if (p == rec->written_position && t.rotation == rec->written_rotation) return;
    // A rotation that changed but still has the angle written counts as unmoved.
    const float a = t.rotation_z();
    if (p == rec->written_position && a == written_angle(*rec)) return;
    rec->body->SetTransform(physics::to_b2(p, ppm), a);
    rec->written_position = p;
    rec->written_rotation = t.rotation;
  });
  // Velocities the game wrote since the last write-back; our own round trip
  // (÷100 then ×100) is not pushed back, so it cannot drift.
  world.view<const Velocity>().each([&](Entity e, const Velocity& v) {
    PhysicsBody* rec = pw.find(e);
    if (!rec || (v.linvel == rec->written_linvel && v.angvel == rec->written_angvel)) return;
    rec->body->SetLinearVelocity(physics::to_b2(v.linvel, ppm));
    rec->body->SetAngularVelocity(v.angvel);
    rec->written_linvel = v.linvel;
    rec->written_angvel = v.angvel;
  });
  world.view<const Damping>().each([&](Entity e, const Damping& d) {
    if (b2Body* b = pw.body(e)) {
      b->SetLinearDamping(d.linear_damping);
      b->SetAngularDamping(d.angular_damping);
    }
  });
  // An impulse acts once: applied when the body is in the world, then cleared.
  world.view<ExternalImpulse>().each([&](Entity e, ExternalImpulse& imp) {
    if (imp.impulse == glm::vec2(0.0f) && imp.torque_impulse == 0.0f) return;
    b2Body* b = pw.body(e);
    if (!b) return;
    b->ApplyLinearImpulseToCenter(physics::to_b2(imp.impulse, ppm), true);
    b->ApplyAngularImpulse(imp.torque_impulse, true);
    imp = ExternalImpulse{};
  });
}

}  // namespace

float physics_step_length(float frame_delta, float time_scale, float max_step) {
  return std::min(frame_delta * time_scale, max_step);
}

float physics_frame_time(const PhysicsConfig& config, float frame_delta) {
  if (config.frame_time) return std::max(0.0f, *config.frame_time);
  return physics_step_length(frame_delta, config.time_scale, config.max_step);
}

void physics_sync(World& world) {
  // Reads: PhysicsConfig, Transform, RigidBody, Collider, Friction, Restitution,
  // ActiveEvents, Damping, Velocity. Writes: PhysicsWorld, ReadMassProperties, ExternalImpulse.
  auto& pw = world.resource<PhysicsWorld>();
  const auto& config = world.resource<PhysicsConfig>();
  pw.b2world().SetGravity(physics::to_b2(config.gravity, pw.pixels_per_meter()));

  // Stale bodies first, so an entity index reused this frame gets a fresh body.
  remove_stale_bodies(world, pw);

  world.view<const RigidBody, const Transform>().each([&](Entity e, const RigidBody&, const Transform& t) {
    if (!pw.find(e)) create_body(world, pw, e, t);
  });
  world.view<const Collider, const Transform>().each([&](Entity e, const Collider& c, const Transform& t) {
    PhysicsBody* rec = pw.find(e);
    if (!rec) {
      create_body(world, pw, e, t);
      rec = pw.find(e);
    }
    if (rec->has_fixtures) return;
    attach_fixtures(world, pw, *rec, c);
    write_mass(world, pw, *rec);
  });

  push_game_changes(world, pw);
  pw.flush_events(world.resource<Events<CollisionEvent>>());
}

namespace {

void step_once(World& world, PhysicsWorld& pw, float dt) {
  // Box2D clears forces after every step, so the persistent ones go in again each time.
  const float ppm = pw.pixels_per_meter();
  world.view<const ExternalForce>().each([&](Entity e, const ExternalForce& f) {
    // A zero force must not wake a sleeping body.
    const bool acts = f.force != glm::vec2(0.0f) || f.torque != 0.0f;
    if (!acts) return;
    b2Body* b = pw.body(e);
    if (!b) return;
    b->ApplyForceToCenter(physics::to_b2(f.force, ppm), true);
    b->ApplyTorque(f.torque, true);
  });
  pw.b2world().Step(dt, velocity_iterations, position_iterations);
  pw.flush_events(world.resource<Events<CollisionEvent>>());
}

}  // namespace

void physics_step(World& world) {
  // Reads: Time, PhysicsConfig, ExternalForce. Writes: the Box2D world, Events<CollisionEvent>.
  auto& pw = world.resource<PhysicsWorld>();
  const auto& config = world.resource<PhysicsConfig>();
  float left = physics_frame_time(config, world.resource<Time>().delta_seconds());
  if (!config.physics_pipeline_active || left <= 0.0f) return;
  // A set frame time longer than a step is taken in whole steps and a
  // remainder, at most this many: a longer hitch makes the last one longer.
  constexpr int max_steps = 8;
  for (int n = 1; left > 0.0f; ++n) {
    const float dt = n == max_steps || config.max_step <= 0.0f ? left : std::min(left, config.max_step);
    step_once(world, pw, dt);
    // Rounding's leftovers are no step.
    left = left - dt > 1e-6f ? left - dt : 0.0f;
  }
}

void physics_writeback(World& world) {
  // Reads: PhysicsWorld. Writes: Transform, Velocity of simulated entities.
  auto& pw = world.resource<PhysicsWorld>();
  const float ppm = pw.pixels_per_meter();
  Pool<Transform>& transforms = world.pool<Transform>();
  Pool<Velocity>& velocities = world.pool<Velocity>();
  for (PhysicsBody& rec : pw.bodies()) {
    const b2Body& b = *rec.body;
    if (b.GetType() == b2_staticBody || !world.valid(rec.entity)) continue;
    if (Transform* t = transforms.find(rec.entity)) {
      const glm::vec2 p = physics::from_b2(b.GetPosition(), ppm);
      t->translation.x = p.x;
      t->translation.y = p.y;
      // Most bodies do not turn every step (a wall-sliding tank, a resting crate):
      // their rotation is the one made last time, bit for bit.
      const float angle = b.GetAngle();
      if (angle != rec.turned_angle) {
        t->set_rotation_z(angle);
        rec.turned_angle = angle;
        rec.turned_rotation = t->rotation;
      } else {
        t->rotation = rec.turned_rotation;
      }
      rec.written_position = p;
      rec.written_rotation = t->rotation;
    }
    if (Velocity* v = velocities.find(rec.entity)) {
      v->linvel = physics::from_b2(b.GetLinearVelocity(), ppm);
      v->angvel = b.GetAngularVelocity();
      rec.written_linvel = v->linvel;
      rec.written_angvel = v->angvel;
    }
  }
}

void physics_removal(World& world) {
  // Reads: entity liveness, Collider, RigidBody. Writes: PhysicsWorld, Events<CollisionEvent>.
  auto& pw = world.resource<PhysicsWorld>();
  remove_stale_bodies(world, pw);
  // Destroyed bodies end their contacts: those "stopped" events go out now.
  pw.flush_events(world.resource<Events<CollisionEvent>>());
}

}  // namespace zk
