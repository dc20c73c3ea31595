// A tank's health and spawn protection, as a game server's snapshots carry them
// (two fields of the tank body kind). A build without those fields, or a server
// that is not one of the game, has no game: nothing of it is shown.
#pragma once

#include "replication/registry.h"
#include "replication/snapshot_state.h"

#include <cstdint>
#include <optional>

namespace zk {

struct ConditionFields {
  std::optional<FieldHandle> health;    // 0: destroyed
  std::optional<FieldHandle> shielded;  // 1 while protected after a respawn
  ConditionFields() = default;
  // Looked up by name; a field not declared is left out instead of stopping the app.
  explicit ConditionFields(const ReplicationRegistry& registry);
  bool present() const { return health.has_value(); }
};

struct TankCondition {
  uint8_t health = 0;
  bool shielded = false;
  bool destroyed() const { return health == 0; }
  friend bool operator==(const TankCondition&, const TankCondition&) = default;
};

// Nothing when the fields are absent or `state` is no tank body.
std::optional<TankCondition> read_condition(const ConditionFields& fields, const EntityState& state);

// The condition of tank `net_id` in `state` (none: no state, no such tank, no fields).
std::optional<TankCondition> condition_of(const ConditionFields& fields, const SnapshotState* state, uint32_t net_id);

// Whether the own tank `net_id` is destroyed by the newest snapshot held.
class InterpolationBuffer;
bool own_tank_destroyed(const ConditionFields& fields, const InterpolationBuffer* buffer, uint32_t net_id);

// What changed between a tank's condition seen before and now.
enum class ConditionChange { none, hit, destroyed, respawned };
ConditionChange condition_change(const std::optional<TankCondition>& before, const TankCondition& now);

}  // namespace zk
