/*
 * Adds two values to a tank body's snapshot, each as a pair of functions: one reads it from the
 * world as a float, the other takes the received float back.
 */
#include "combat/replication.h"

#include "combat/combat.h"
#include "engine/world.h"
#include "replication/registry.h"
#include "tank/replication.h"

#include <algorithm>

namespace zk {

void register_combat_replication(ReplicationRegistry& registry) {
  registry.declare_kind(tank_body_kind)
      .field(
          "health", quantizers::small_int(255),
          [](World& w, Entity body) {
            const Health* h = w.get<Health>(body);
            return float(h ? h->value : max_health);
          },
          [](World& w, Entity body, float v) {
            // Clamped before the cast, since converting a negative float to uint16_t is undefined.
            // The cast drops the fraction: 99.6 becomes 99.
            if (Health* h = w.get<Health>(body)) h->value = uint16_t(std::clamp(v, 0.0f, 255.0f));
          })
      .field(
          "shielded", quantizers::small_int(1),
          [](World& w, Entity body) { return w.has<SpawnProtection>(body) ? 1.0f : 0.0f; },
          // Protection is the server's to give and take: a client only reads it.
          [](World&, Entity, float) {});
}

}  // namespace zk
