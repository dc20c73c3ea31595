// capture and apply: between the World and SnapshotState.
#include "base/fatal.h"
#include "engine/world.h"
#include "replication/registry.h"

#include <algorithm>

namespace zk {

// Reads each replicated entity's fields through its kind's layout and stores them quantized,
// ordered by net id.
SnapshotState capture(World& world, const ReplicationRegistry& registry, uint32_t tick) {
  SnapshotState state;
  state.tick = tick;
  world.view<const Replicated>().each([&](Entity e, const Replicated& r) {
    const KindLayout* kind = registry.kind(r.kind);
    if (!kind) fatal("entity with net id {} has the unregistered replicated kind {}", r.net_id, r.kind);
    EntityState es;
    es.net_id = r.net_id;
    es.kind = r.kind;
    es.field_count = static_cast<uint8_t>(kind->fields.size());
    for (size_t i = 0; i < kind->fields.size(); ++i) {
      const FieldLayout& f = kind->fields[i];
      // Slot `i` belongs to `fields[i]`; `write_fields` relies on the same order.
      es.values[i] = f.quantizer.quantize(f.get(world, e));
    }
    state.entities.push_back(es);
  });
  // Sorting puts equal ids side by side, so comparing neighbours finds every duplicate: 7, 3, 7
  // becomes 3, 7, 7.
  std::sort(state.entities.begin(), state.entities.end(),
            [](const EntityState& a, const EntityState& b) { return a.net_id < b.net_id; });
  for (size_t i = 1; i < state.entities.size(); ++i)
    if (state.entities[i].net_id == state.entities[i - 1].net_id)
      fatal("two replicated entities share the net id {}", state.entities[i].net_id);
  return state;
}

namespace {
// Writes dequantized values, so fields carry the quantizer's rounding. An unregistered kind writes
// nothing.
void write_fields(World& world, const ReplicationRegistry& registry, Entity e, const EntityState& es) {
  const KindLayout* kind = registry.kind(es.kind);
  if (!kind) return;
  for (size_t i = 0; i < kind->fields.size(); ++i) {
    const FieldLayout& f = kind->fields[i];
    f.set(world, e, f.quantizer.dequantize(es.values[i]));
  }
}
}  // namespace

// Makes the world match `state`: update matched entities, remove those it lacks, then spawn those
// not yet seen.
void apply(World& world, const ReplicationRegistry& registry, const SnapshotState& state) {
  // Matched first, then the structural changes: a hook may spawn or despawn.
  std::vector<std::pair<Entity, const KindLayout*>> vanished;
  std::vector<bool> seen(state.entities.size(), false);
  world.view<const Replicated>().each([&](Entity e, const Replicated& r) {
    const EntityState* es = state.find(r.net_id);
    // A net id whose kind changed counts as vanished and stays unseen, so the old entity is
    // removed and a new one spawned.
    if (!es || es->kind != r.kind) {
      vanished.emplace_back(e, registry.kind(r.kind));
      return;
    }
    seen[size_t(es - state.entities.data())] = true;
    write_fields(world, registry, e, *es);
  });
  for (auto [e, kind] : vanished) {
    // A despawn hook replaces the default removal. Otherwise validity is checked first, since
    // removing a parent may already have taken this entity along.
    if (kind && kind->on_despawn) kind->on_despawn(world, e);
    else if (world.valid(e)) world.despawn_recursive(e);
  }
  for (size_t i = 0; i < state.entities.size(); ++i) {
    if (seen[i]) continue;
    const EntityState& es = state.entities[i];
    const KindLayout* kind = registry.kind(es.kind);
    // Kinds without a spawn hook are never created here.
    if (!kind || !kind->on_spawn) continue;
    const Entity e = kind->on_spawn(world, es.net_id, es);
    // Fields are written after the hook, so snapshot values override what it set.
    if (world.valid(e)) write_fields(world, registry, e, es);
  }
}

}  // namespace zk
