// What one snapshot says: every replicated entity's quantized fields at a tick.
//
//   Replicated      the component marking an entity the server replicates
//   EntityState     one entity: net id, kind, its fields as the wire integers
//   SnapshotState   a tick and its entities, sorted by net id (no duplicates)
//
// States compare by value: a decoded state equals the server's captured one
// exactly, field for field.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zk {

// Marks an entity the server replicates. `net_id` is unique within a game and
// never reused; `kind` is a ReplicationRegistry kind id.
struct Replicated {
  uint32_t net_id = 0;
  uint16_t kind = 0;
};
// Net ids a snapshot can name: a record's id word keeps them in 31 bits.
inline constexpr uint32_t sendable_net_ids = 1u << 31;

// Fields of one kind, at most; enough for a tank body with room to grow.
inline constexpr size_t max_replicated_fields = 16;
// Entities of one state, at most: a decoded state never grows past it, so a
// hostile server cannot make the client hold unbounded memory.
inline constexpr size_t max_replicated_entities = 4096;

struct EntityState {
  uint32_t net_id = 0;
  uint16_t kind = 0;
  uint8_t field_count = 0;
  std::array<int32_t, max_replicated_fields> values{};  // zero past field_count

  friend bool operator==(const EntityState&, const EntityState&) = default;
};

struct SnapshotState {
  uint32_t tick = 0;
  std::vector<EntityState> entities;  // ascending net_id

  const EntityState* find(uint32_t net_id) const {
    auto it = std::lower_bound(entities.begin(), entities.end(), net_id,
                               [](const EntityState& e, uint32_t id) { return e.net_id < id; });
    return it != entities.end() && it->net_id == net_id ? &*it : nullptr;
  }
  friend bool operator==(const SnapshotState&, const SnapshotState&) = default;
};

// FNV-1a, a 32-bit word at a time, over every entity's net id, kind and
// fields (not the tick): equal on both ends exactly when the client holds what
// the server thinks it holds. Word-wise because the server takes one per
// player per snapshot.
struct StateDigest {
  uint32_t h = 2166136261u;
  void mix(uint32_t v) {
    h ^= v;
    h *= 16777619u;
  }
  void add(const EntityState& e) {
    mix(e.net_id);
    mix(e.kind);
    for (uint8_t i = 0; i < e.field_count; ++i) mix(uint32_t(e.values[i]));
  }
};
inline uint32_t state_digest(const SnapshotState& state) {
  StateDigest d;
  for (const EntityState& e : state.entities) d.add(e);
  return d.h;
}

}  // namespace zk
