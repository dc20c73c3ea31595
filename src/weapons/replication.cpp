/*
 * Describes to the replication registry how weapon state is read from and written back to
 * entities. The turret is a child of the tank body, so the body's angle field reaches it through
 * turret_of in both directions, while the bullet's fields sit on the bullet itself.
 */
#include "weapons/replication.h"

#include "engine/transform.h"
#include "engine/world.h"
#include "physics/components.h"
#include "replication/registry.h"
#include "tank/replication.h"
#include "weapons/turret.h"

namespace zk {

namespace {
// Searches direct children only and stops at the first Turret. Null means there is no turret to
// read or write, so callers check before use.
Transform* turret_of(World& world, Entity body) {
  const Children* children = world.get<Children>(body);
  if (!children) return nullptr;
  for (Entity child : children->list)
    if (world.has<Turret>(child)) return world.get<Transform>(child);
  return nullptr;
}
}  // namespace

void register_weapons_replication(ReplicationRegistry& registry) {
  registry.declare_kind(tank_body_kind)
      .field(
          "turret angle", quantizers::angle(),
          [](World& w, Entity body) {
            // A body without a turret reports 0, the same value as a turret aligned with its body.
            const Transform* t = turret_of(w, body);
            return t ? t->rotation_z() : 0.0f;
          },
          [](World& w, Entity body, float a) {
            // An angle for a body that has no turret is dropped.
            if (Transform* t = turret_of(w, body)) t->set_rotation_z(a);
          });
  // Only x and y travel, so the setter keeps the bullet's own z and with it the drawing depth. The
  // player number passes through a float, which holds integers of this size exactly.
  registry.declare_kind(bullet_kind)
      .position<Transform>([](const Transform& t) { return glm::vec2(t.translation); },
                           [](Transform& t, glm::vec2 p) { t.translation = glm::vec3(p, t.translation.z); })
      .vec2_field<Velocity>(
          "velocity", quantizers::velocity(), [](const Velocity& v) { return v.linvel; },
          [](Velocity& v, glm::vec2 l) { v.linvel = l; })
      .field<PlayerNumber>(
          "player", quantizers::small_int(1023), [](const PlayerNumber& p) { return float(p.value); },
          [](PlayerNumber& p, float v) { p.value = uint16_t(v); })
      .predict("position", "velocity");
}

}  // namespace zk
