/*
 * Tells the replication registry how to read and write a tank body's fields, each through a getter
 * and a setter around a quantizer. The predict calls refer to fields by their name strings, so
 * renaming a field means changing both places.
 */
#include "tank/replication.h"

#include "engine/transform.h"
#include "engine/world.h"
#include "physics/components.h"
#include "replication/registry.h"

namespace zk {

void register_tank_replication(ReplicationRegistry& registry) {
  // Position carries x and y only; its setter keeps the local z, and with it the drawing layer.
  // The player number passes through a float, which holds every uint16_t value exactly.
  registry.declare_kind(tank_body_kind)
      .position<Transform>([](const Transform& t) { return glm::vec2(t.translation); },
                           [](Transform& t, glm::vec2 p) { t.translation = glm::vec3(p, t.translation.z); })
      .field<Transform>(
          "rotation", quantizers::angle(), [](const Transform& t) { return t.rotation_z(); },
          [](Transform& t, float a) { t.set_rotation_z(a); })
      .vec2_field<Velocity>(
          "velocity", quantizers::velocity(), [](const Velocity& v) { return v.linvel; },
          [](Velocity& v, glm::vec2 l) { v.linvel = l; })
      .field<Velocity>(
          "angular velocity", quantizers::angular_velocity(), [](const Velocity& v) { return v.angvel; },
          [](Velocity& v, float a) { v.angvel = a; })
      .field<PlayerNumber>(
          "player", quantizers::small_int(1023), [](const PlayerNumber& p) { return float(p.value); },
          [](PlayerNumber& p, float v) { p.value = uint16_t(v); })
      .predict("position", "velocity")
      .predict("rotation", "angular velocity");
}

}  // namespace zk
