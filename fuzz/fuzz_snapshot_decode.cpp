// Snapshot bodies on any bytes, several in a row through one receiver so that
// deltas meet held baselines: never crashes, and whatever decodes is a sound
// state (ids ascending, known kinds, every value in its quantizer's range).
// Input: bodies, each prefixed by its length as one byte.
#include <cstdlib>

#include "replication/registry.h"
#include "replication/snapshot_codec.h"

namespace {

// The shapes of the game's kinds (tank body, bullet), without accessors: the
// decoder never calls them.
zk::ReplicationRegistry make_registry() {
  using namespace zk;
  ReplicationRegistry r;
  const FieldGetter none;
  const FieldSetter ignore;
  auto tank = r.declare_kind("tank body");
  tank.field("position.x", quantizers::position(), none, ignore)
      .field("position.y", quantizers::position(), none, ignore)
      .field("rotation", quantizers::angle(), none, ignore)
      .field("velocity.x", quantizers::velocity(), none, ignore)
      .field("velocity.y", quantizers::velocity(), none, ignore)
      .field("angular velocity", quantizers::angular_velocity(), none, ignore)
      .field("player", quantizers::small_int(1023), none, ignore)
      .field("turret angle", quantizers::angle(), none, ignore)
      .field("health", quantizers::small_int(255), none, ignore)
      .field("shielded", quantizers::small_int(1), none, ignore)
      .predict("position", "velocity")
      .predict("rotation", "angular velocity");
  r.declare_kind("bullet")
      .field("position.x", quantizers::position(), none, ignore)
      .field("position.y", quantizers::position(), none, ignore)
      .field("velocity.x", quantizers::velocity(), none, ignore)
      .field("velocity.y", quantizers::velocity(), none, ignore)
      .field("player", quantizers::small_int(1023), none, ignore)
      .predict("position", "velocity");
  return r;
}

void check(const zk::ReplicationRegistry& registry, const zk::SnapshotState& s) {
  if (s.entities.size() > zk::max_replicated_entities) std::abort();
  for (size_t i = 0; i < s.entities.size(); ++i) {
    const zk::EntityState& e = s.entities[i];
    if (i > 0 && s.entities[i - 1].net_id >= e.net_id) std::abort();
    const zk::KindLayout* kind = registry.kind(e.kind);
    if (!kind || kind->fields.size() != e.field_count) std::abort();
    for (size_t f = 0; f < kind->fields.size(); ++f)
      if (!kind->fields[f].quantizer.contains(e.values[f])) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zk::ReplicationRegistry registry = make_registry();
  zk::SnapshotReceiver receiver(registry);
  size_t at = 0;
  while (at < size) {
    const size_t n = std::min<size_t>(data[at], size - at - 1);
    auto got = receiver.decode(std::span(data + at + 1, n));
    if (got) {
      check(registry, got->state);
      if (receiver.held_state(got->sequence) == nullptr && got->newest) std::abort();
    }
    at += 1 + n;
  }
  return 0;
}
