#include "combat/combat.h"

#include "engine/commands.h"
#include "engine/hierarchy.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "tank/replication.h"
#include "tank/tank_physics.h"
#include "weapons/bullet.h"
#include "weapons/gun.h"
#include "weapons/turret.h"

#include <algorithm>
#include <vector>

namespace zk {

namespace {

Entity turret_of(World& world, Entity body) {
  if (const Children* children = world.get<Children>(body))
    for (Entity child : children->list)
      if (world.has<Turret>(child)) return child;
  return Entity{};
}

glm::vec2 place_of(World& world, Entity e) {
  const Transform* t = world.get<Transform>(e);
  return t ? glm::vec2(t->translation) : glm::vec2(0.0f);
}

uint16_t player_of(World& world, Entity e) {
  const PlayerNumber* p = world.get<PlayerNumber>(e);
  return p ? p->value : 0;
}

}  // namespace

bool is_destroyed(World& world, Entity tank) { return world.has<Destroyed>(tank); }

void destroy_tank(World& world, Entity tank) {
  Destroyed d;
  if (const Collider* c = world.get<Collider>(tank)) d.collider = *c;
  const Entity turret = turret_of(world, tank);
  if (const AimTarget* aim = world.valid(turret) ? world.get<AimTarget>(turret) : nullptr) d.aim = aim->point;
  // Without a collider the body stays in the physics world with nothing to
  // touch: bullets fly through where it was, tanks drive over it.
  world.remove<Collider>(tank);
  world.remove<SpawnProtection>(tank);
  world.insert(tank, d);
  if (Health* h = world.get<Health>(tank)) h->value = 0;
  if (Velocity* v = world.get<Velocity>(tank)) *v = Velocity{};
  if (TankControls* c = world.get<TankControls>(tank)) *c = TankControls{};
}

void respawn_tank(World& world, Entity tank, glm::vec2 at) {
  const Destroyed* d = world.get<Destroyed>(tank);
  if (!d) return;
  const Collider collider = d->collider;
  world.remove<Destroyed>(tank);
  world.insert(tank, collider);
  world.insert(tank, SpawnProtection{});
  if (Health* h = world.get<Health>(tank)) h->value = max_health;
  else world.insert(tank, Health{});
  if (Transform* t = world.get<Transform>(tank)) t->translation = glm::vec3(at, t->translation.z);
  if (Velocity* v = world.get<Velocity>(tank)) *v = Velocity{};
}

namespace {

// Each contact a bullet started this frame, in order, as the rules read it:
// two bullets that met (`other` a bullet too), or a bullet that touched
// something else. A bullet touches two things in one step now and then: once
// `f` says it is gone (returns the entities it took away), its later contacts
// do not count.
template <typename F>
void each_bullet_contact(World& world, EventReader<CollisionEvent>& reader, F&& f) {
  auto& events = world.resource<Events<CollisionEvent>>();
  if (reader.unread(events) == 0) {
    reader.read(events);
    return;
  }
  const auto& bullets = world.pool<Bullet>();
  std::vector<Entity> gone;
  auto is_gone = [&](Entity e) { return std::find(gone.begin(), gone.end(), e) != gone.end(); };
  for (const CollisionEvent& ev : reader.read(events)) {
    if (ev.kind != CollisionEvent::Kind::started) continue;
    if (!world.valid(ev.a) || !world.valid(ev.b) || is_gone(ev.a) || is_gone(ev.b)) continue;
    const bool a_bullet = bullets.get(ev.a) != nullptr, b_bullet = bullets.get(ev.b) != nullptr;
    if (!a_bullet && !b_bullet) continue;  // no bullet: not ours
    const Entity bullet = a_bullet ? ev.a : ev.b, other = a_bullet ? ev.b : ev.a;
    for (Entity e : f(bullet, other, a_bullet && b_bullet)) gone.push_back(e);
  }
}

}  // namespace

void PredictBulletContacts::operator()(World& world) {
  if (!world.resource<PredictedRules>().on) {
    reader.read(world.resource<Events<CollisionEvent>>());
    return;
  }
  const auto& tanks = world.pool<Tank>();
  Commands cmd = world.commands();
  each_bullet_contact(world, reader, [&](Entity bullet, Entity other, bool met) -> std::vector<Entity> {
    if (met) {
      cmd.despawn(bullet);
      cmd.despawn(other);
      return {bullet, other};
    }
    if (!tanks.get(other)) return {};  // a box, a panel, a wall: a bounce
    cmd.despawn(bullet);
    return {bullet};
  });
}

void ResolveBulletHits::operator()(World& world) {
  auto& healths = world.pool<Health>();
  const auto& protections = world.pool<SpawnProtection>();
  const auto& destroyed = world.pool<Destroyed>();
  Commands cmd = world.commands();
  // The bullets that go, go at the stage's end.
  each_bullet_contact(world, reader, [&](Entity bullet, Entity other, bool met) -> std::vector<Entity> {
    if (met) {
      cmd.despawn(bullet);
      cmd.despawn(other);
      world.resource<Events<BulletsMet>>().send(
          BulletsMet{bullet, other, (place_of(world, bullet) + place_of(world, other)) * 0.5f});
      return {bullet, other};
    }
    const Entity tank = other;
    Health* health = healths.get(tank);
    // Not a tank in the game (an obstacle, a wall): the bounce stands.
    if (!health || destroyed.get(tank)) return {};
    cmd.despawn(bullet);
    const uint16_t damage = protections.get(tank) ? 0 : std::min(bullet_damage, health->value);
    health->value = uint16_t(health->value - damage);
    const uint16_t shooter = player_of(world, bullet), victim = player_of(world, tank);
    const glm::vec2 at = place_of(world, bullet);
    world.resource<Events<BulletHit>>().send(BulletHit{tank, bullet, at, shooter, victim, damage, health->value});
    if (damage > 0 && health->value == 0) {
      destroy_tank(world, tank);
      world.resource<Events<TankDestroyed>>().send(TankDestroyed{tank, bullet, at, shooter, victim});
    }
    return {bullet};
  });
}

void arm_new_tanks(World& world) {
  std::vector<Entity> bare;
  world.view<const Tank>(exclude<Health>).each([&](Entity e, const Tank&) { bare.push_back(e); });
  for (Entity e : bare) world.insert(e, Health{});
}

void hold_destroyed_tanks(World& world) {
  auto& controls = world.pool<TankControls>();
  auto& velocities = world.pool<Velocity>();
  auto& aims = world.pool<AimTarget>();
  auto& triggers = world.pool<GunTrigger>();
  world.view<const Destroyed>().each([&](Entity tank, const Destroyed& d) {
    if (TankControls* c = controls.get(tank)) *c = TankControls{};
    if (Velocity* v = velocities.get(tank)) *v = Velocity{};
    const Entity turret = turret_of(world, tank);
    if (!world.valid(turret)) return;
    if (AimTarget* a = aims.get(turret)) a->point = d.aim;
    if (const Children* guns = world.get<Children>(turret))
      for (Entity gun : guns->list)
        if (GunTrigger* t = triggers.get(gun)) *t = GunTrigger{};
  });
}

void count_down_destruction(World& world) {
  const float dt = world.resource<Time>().delta_seconds();
  std::vector<Entity> unprotected, due;
  // Protection first: a tank that comes back this tick keeps all of its own.
  world.view<SpawnProtection>().each([&](Entity e, SpawnProtection& p) {
    p.seconds_left -= dt;
    if (p.seconds_left <= 0.0f) unprotected.push_back(e);
  });
  world.view<Destroyed>().each([&](Entity e, Destroyed& d) {
    d.seconds_left -= dt;
    if (d.seconds_left <= 0.0f) due.push_back(e);
  });
  for (Entity e : unprotected) world.remove<SpawnProtection>(e);
  const RespawnPlacement* placement = world.get_resource<RespawnPlacement>();
  // One at a time, each placed in view of those placed before it.
  for (Entity e : due) {
    const glm::vec2 at = placement && placement->place ? placement->place(world, e) : place_of(world, e);
    respawn_tank(world, e, at);
    world.resource<Events<TankRespawned>>().send(TankRespawned{e, at, player_of(world, e)});
  }
}

}  // namespace zk
