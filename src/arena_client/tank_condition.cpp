/*
 * Turns a tank's replicated fields into a health and shield condition, and names the change
 * between two such conditions. Field handles are looked up once by name; later reads go from
 * snapshot to entity to condition, and a missing health handle, snapshot or tank ends in an empty
 * optional. No state is kept here, so the caller holds the earlier condition for comparison.
 */
#include "arena_client/tank_condition.h"

#include "arena_client/interpolation.h"
#include "tank/replication.h"

#include <algorithm>
#include <cmath>

namespace zk {
namespace {

// The field's index is checked before the handle is asked for, so an undeclared field gives
// nothing.
std::optional<FieldHandle> optional_field(const ReplicationRegistry& registry, std::string_view name) {
  for (uint16_t id = 0; id < registry.kind_count(); ++id) {
    const KindLayout* kind = registry.kind(id);
    if (kind->name != tank_body_kind) continue;
    if (kind->field_index(name) < 0) return std::nullopt;
    return registry.field(tank_body_kind, name);
  }
  return std::nullopt;
}

}  // namespace

ConditionFields::ConditionFields(const ReplicationRegistry& registry)
    : health(optional_field(registry, "health")), shielded(optional_field(registry, "shielded")) {}

std::optional<TankCondition> read_condition(const ConditionFields& fields, const EntityState& state) {
  if (!fields.health) return std::nullopt;
  const std::optional<float> health = fields.health->read(state);
  if (!health) return std::nullopt;
  // Rounding comes first: 0.4 becomes 0, which counts as destroyed, while 300 is clamped to 255.
  TankCondition c;
  // Whatever a field holds: a float out of a byte's range would not convert.
  c.health = uint8_t(std::clamp(std::round(*health), 0.0f, 255.0f));
  // Without this field a tank reads as unshielded.
  c.shielded = fields.shielded && fields.shielded->read_or(state, 0.0f) >= 0.5f;
  return c;
}

std::optional<TankCondition> condition_of(const ConditionFields& fields, const SnapshotState* state, uint32_t net_id) {
  if (!state) return std::nullopt;
  const EntityState* es = state->find(net_id);
  return es ? read_condition(fields, *es) : std::nullopt;
}

bool own_tank_destroyed(const ConditionFields& fields, const InterpolationBuffer* buffer, uint32_t net_id) {
  const auto c = condition_of(fields, buffer ? buffer->newest() : nullptr, net_id);
  return c && c->destroyed();
}

ConditionChange condition_change(const std::optional<TankCondition>& before, const TankCondition& now) {
  // A tank first seen has done nothing yet, whatever its health.
  if (!before) return ConditionChange::none;
  // Tested before the hit, since a fall from 20 to 0 lowers health too.
  if (!before->destroyed() && now.destroyed()) return ConditionChange::destroyed;
  if (before->destroyed() && !now.destroyed()) return ConditionChange::respawned;
  if (now.health < before->health) return ConditionChange::hit;
  return ConditionChange::none;
}

}  // namespace zk
