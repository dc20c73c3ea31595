// The two fields a game build appends to the tank body kind, declared here as
// that build does (health small_int(255), 0 = destroyed; shielded
// small_int(1)), for tests of the client's picture of the game.
#pragma once

#include "engine/entity.h"
#include "engine/world.h"
#include "replication/quantize.h"
#include "replication/registry.h"
#include "tank/replication.h"

namespace zk::test {

// Once the game build declares them itself (its tank plugin), this adds nothing.
inline void declare_game_fields(ReplicationRegistry& registry) {
  const auto kind = registry.declare_kind(tank_body_kind).id();
  if (registry.kind(kind)->field_index("health") >= 0) return;
  // The client only reads them from the snapshots held; nothing is written to an entity.
  const FieldGetter none = [](World&, Entity) { return 0.0f; };
  const FieldSetter ignore = [](World&, Entity, float) {};
  registry.declare_kind(tank_body_kind)
      .field("health", quantizers::small_int(255), none, ignore)
      .field("shielded", quantizers::small_int(1), none, ignore);
}

}  // namespace zk::test
