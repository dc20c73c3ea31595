// A replicated arena without physics: tanks drive and turn, turrets swing,
// bullets fly straight, all moved by hand each step with a seeded generator, and
// the real tank, weapons and combat registrations say what is replicated.
#pragma once

#include "colors/entity_color.h"
#include "combat/replication.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "physics/components.h"
#include "replication/registry.h"
#include "tank/replication.h"
#include "tank/tank_physics.h"
#include "weapons/bullet.h"
#include "weapons/replication.h"
#include "weapons/turret.h"

#include <glm/glm.hpp>

#include <cmath>
#include <ostream>
#include <random>
#include <vector>

namespace zk::testing {

struct ReplicatedArena {
  World world;
  ReplicationRegistry registry;
  std::mt19937 rng;
  uint32_t next_net_id = 1;
  uint32_t tick = 0;
  float size = 3000.0f;  // px, square

  explicit ReplicatedArena(uint32_t seed) : rng(seed) {
    register_tank_replication(registry);
    register_weapons_replication(registry);
    register_combat_replication(registry);
  }

  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

  Entity spawn_tank(uint16_t player) {
    Transform t = Transform::from_xyz(uniform(0, size), uniform(0, size), 1.0f);
    t.set_rotation_z(uniform(-3.14f, 3.14f));
    const Entity body = world.spawn(Replicated{next_net_id++, registry.kind_id(tank_body_kind)}, Tank{}, t, Velocity{},
                                    PlayerNumber{player});
    const Entity turret = world.spawn(Turret{}, Transform::from_rotation_z(uniform(-3.0f, 3.0f)));
    world.add_child(body, turret);
    set_course(body);
    return body;
  }

  Entity spawn_bullet(glm::vec2 at, float angle, uint16_t player) {
    const glm::vec2 dir(-std::sin(angle), std::cos(angle));
    Transform t = Transform::from_xyz(at.x, at.y, 0.0f);
    return world.spawn(Replicated{next_net_id++, registry.kind_id(bullet_kind)}, Bullet{0.0f, angle}, t,
                       Velocity{dir * 950.0f, 0.0f}, PlayerNumber{player}, EntityColor::hue_shift(uniform(0, 360), 20));
  }

  // A new speed (up to 400 px/s) and turn rate; turning half the time.
  void set_course(Entity body) {
    auto& v = world.component<Velocity>(body);
    v.angvel = chance(0.5) ? uniform(-1.5f, 1.5f) : 0.0f;
    const float speed = uniform(150.0f, 400.0f);
    const glm::vec3 up = world.component<Transform>(body).up();
    v.linvel = glm::vec2(up) * speed;
  }

  std::vector<Entity> tanks() {
    std::vector<Entity> out;
    world.view<const Tank>().each([&](Entity e, const Tank&) { out.push_back(e); });
    return out;
  }
  std::vector<Entity> bullets() {
    std::vector<Entity> out;
    world.view<const Bullet>().each([&](Entity e, const Bullet&) { out.push_back(e); });
    return out;
  }

  // `dt` seconds at `ticks` server ticks: tanks move along their heading, turn,
  // change course now and then, and fire (a shot per `fire_every` seconds on
  // average); bullets fly straight for `bullet_life` seconds.
  void step(float dt, uint32_t ticks, float fire_every = 1.0f, float bullet_life = 2.0f) {
    tick += ticks;
    for (Entity body : tanks()) {
      auto& t = world.component<Transform>(body);
      auto& v = world.component<Velocity>(body);
      const float heading = t.rotation_z() + v.angvel * dt;
      t.set_rotation_z(heading);
      const float speed = glm::length(v.linvel);
      v.linvel = glm::vec2(t.up()) * speed;
      t.translation += glm::vec3(v.linvel * dt, 0.0f);
      // Stay inside: turn back at the walls.
      if (t.translation.x < 0 || t.translation.x > size || t.translation.y < 0 || t.translation.y > size) {
        t.translation = glm::clamp(t.translation, glm::vec3(0), glm::vec3(size, size, 2));
        t.set_rotation_z(heading + 3.14159f);
        v.linvel = -v.linvel;
      }
      Transform& turret = world.component<Transform>(world.component<Children>(body).list[0]);
      turret.set_rotation_z(turret.rotation_z() + uniform(-0.05f, 0.05f));
      if (chance(double(dt) / 2.0)) set_course(body);
      if (chance(double(dt / fire_every)))
        spawn_bullet(glm::vec2(t.translation), t.rotation_z() + turret.rotation_z(),
                     world.component<PlayerNumber>(body).value);
    }
    for (Entity b : bullets()) {
      auto& bullet = world.component<Bullet>(b);
      bullet.age += dt;
      if (bullet.age > bullet_life) {
        world.despawn(b);
        continue;
      }
      auto& t = world.component<Transform>(b);
      t.translation += glm::vec3(world.component<Velocity>(b).linvel * dt, 0.0f);
      auto& hue = std::get<EntityColor::HueShift>(world.component<EntityColor>(b).kind);
      hue.hue = std::fmod(hue.hue + hue.speed * dt, 360.0f);
    }
  }

  glm::vec2 position_of(Entity e) { return glm::vec2(world.component<Transform>(e).translation); }
};

}  // namespace zk::testing

namespace zk {
// For gtest's failure messages: one entity a line.
inline void PrintTo(const SnapshotState& s, std::ostream* os) {
  *os << "tick " << s.tick << ", " << s.entities.size() << " entities:";
  for (const EntityState& e : s.entities) {
    *os << "\n  #" << e.net_id << " kind " << e.kind << ":";
    for (size_t i = 0; i < e.field_count; ++i) *os << ' ' << e.values[i];
  }
}
}  // namespace zk
