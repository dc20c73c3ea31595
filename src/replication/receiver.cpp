// SnapshotReceiver: untrusted bytes to a whole state, or an error and no change.
#include "replication/detail/bytes.h"
#include "replication/detail/delta.h"
#include "replication/snapshot_codec.h"

#include <fmt/format.h>

#include <algorithm>

namespace zk {

using replication_detail::ByteReader;

namespace {

Error malformed(uint32_t sequence, std::string_view why) {
  return Error{fmt::format("snapshot {} is malformed: {}", sequence, why)};
}

// Reads one record's kind (when new), mask and residuals over `es`, which holds
// the baseline entity (or zeros for a new one).
bool read_record(ByteReader& r, const ReplicationRegistry& registry, bool is_new, EntityState& es, int64_t ticks) {
  if (is_new) {
    const uint16_t kind_id = r.u16();
    const KindLayout* kind = registry.kind(kind_id);
    if (!r.ok() || !kind) return false;
    // The assignment below replaces the whole entity, including any baseline values under this id,
    // so the id is saved first.
    const uint32_t net_id = es.net_id;
    es = EntityState{net_id, kind_id, uint8_t(kind->fields.size()), {}};
  }
  const KindLayout* kind = registry.kind(es.kind);
  if (!kind || kind->fields.size() != es.field_count) return false;
  uint32_t mask = 0;
  for (size_t b = 0; b < replication_detail::mask_bytes(*kind); ++b) mask |= uint32_t(r.u8()) << (8 * b);
  // Bits above the last field must be zero: with 10 fields the mask takes two bytes and bits 10 to
  // 15 are refused.
  if (!r.ok() || (mask >> kind->fields.size()) != 0) return false;
  // The loop overwrites es.values, and a rate field may come before the field it moves. Predicting
  // from this copy uses the old rate, as the sender does.
  const EntityState base = es;
  for (size_t i = 0; i < kind->fields.size(); ++i) {
    const Quantizer& q = kind->fields[i].quantizer;
    const int32_t expected =
        is_new ? 0 : replication_detail::expected_value(*kind, i, base, ticks, registry.tick_rate());
    int32_t value = expected;
    if (mask & (1u << i)) {
      const int32_t residual = r.svarint();
      // A zero residual is never written: one state, one encoding.
      if (!r.ok() || residual == 0 || !replication_detail::add_residual(q, expected, residual, value)) return false;
    }
    // Also catches a field without a residual: a new entity's implied 0 may lie outside the
    // quantizer's range.
    if (!q.contains(value)) return false;
    es.values[i] = value;
  }
  return true;
}

}  // namespace

const SnapshotState* SnapshotReceiver::held_state(uint32_t sequence) const {
  for (const auto& [seq, state] : held_)
    if (seq == sequence) return &state;
  return nullptr;
}

std::optional<uint32_t> SnapshotReceiver::newest_sequence() const {
  if (held_.empty()) return std::nullopt;
  // decode keeps held_ in ascending sequence order, so the last entry is the newest whatever the
  // order of arrival.
  return held_.back().first;
}

Result<DecodedSnapshot> SnapshotReceiver::decode(std::span<const uint8_t> body) {
  static const SnapshotState nothing;
  ByteReader r(body);
  const uint32_t sequence = r.u32();
  const uint32_t tick = r.u32();
  const uint8_t back = r.u8();
  if (!r.ok()) return Error{fmt::format("a snapshot of {} bytes is shorter than its header", body.size())};
  if (sequence == 0) return malformed(sequence, "sequence 0");
  // A `back` of 0 means no baseline; otherwise sequence 300 with `back` 4 builds on 296. `back`
  // equal to the sequence passes here but finds nothing below, since sequence 0 is never stored.
  if (back > sequence) return malformed(sequence, "its baseline is before the first snapshot");
  const SnapshotState* base = back ? held_state(sequence - back) : &nothing;
  if (!base)
    return Error{
        fmt::format("snapshot {} is a delta against snapshot {}, which is not held", sequence, sequence - back)};
  const int64_t ticks = replication_detail::clamp_ticks(tick, base->tick);

  // Removals: ascending ids of the baseline.
  const uint16_t removal_count = r.u16();
  // Each removal takes at least one byte, so this bounds the reserve before any id is read.
  if (removal_count > r.remaining()) return malformed(sequence, "more removals than bytes");
  std::vector<uint32_t> removals;
  removals.reserve(removal_count);
  int64_t previous = -1;
  for (uint16_t k = 0; k < removal_count; ++k) {
    // Each id is a gap from the one before: gaps 3, 0, 4 give ids 3, 4, 9. Ids therefore cannot
    // repeat or go back, and the 64-bit sum shows an overflow instead of wrapping.
    const int64_t id = previous + 1 + r.varint();
    if (!r.ok() || id > UINT32_MAX || !base->find(uint32_t(id)))
      return malformed(sequence, "it removes an entity its baseline does not have");
    removals.push_back(uint32_t(id));
    previous = id;
  }

  // Records merged into the baseline, ids ascending.
  const uint16_t record_count = r.u16();
  if (!r.ok() || record_count > r.remaining() / 2) return malformed(sequence, "more records than bytes");
  DecodedSnapshot out;
  out.sequence = sequence;
  out.state.tick = tick;
  auto& entities = out.state.entities;
  entities.reserve(std::min(base->entities.size() + record_count, max_replicated_entities + 1));
  // Cursors into the baseline and the removals. Both lists ascend and both cursors only move
  // forward, so the merge is a single pass and its output stays sorted by net id.
  size_t j = 0, removed = 0;
  auto predicted = [&](const EntityState& b) {
    // The kind is found because held entities had theirs checked by read_record when they first
    // arrived.
    return replication_detail::predicted(*registry_->kind(b.kind), b, ticks, registry_->tick_rate());
  };
  // The baseline's entities below `id`, less the removed ones, moved on as predicted.
  auto keep_below = [&](int64_t id) {
    for (; j < base->entities.size() && base->entities[j].net_id < id; ++j) {
      // Each removal is known to be in the baseline, so this cursor cannot get stuck on an id that
      // never comes up.
      if (removed < removals.size() && removals[removed] == base->entities[j].net_id) ++removed;
      else entities.push_back(predicted(base->entities[j]));
    }
  };
  previous = -1;
  for (uint16_t k = 0; k < record_count; ++k) {
    const uint32_t word = r.varint();
    // The low bit is the new-entity flag and the rest is the gap: word 9 is gap 4, new.
    const int64_t id = previous + 1 + (word >> 1);
    if (!r.ok() || id > UINT32_MAX) return malformed(sequence, "a record's id is unreadable");
    previous = id;
    keep_below(id);
    EntityState es;
    es.net_id = uint32_t(id);
    const bool is_new = word & replication_detail::new_entity_flag;
    if (j < base->entities.size() && base->entities[j].net_id == id) {
      // keep_below has consumed the removals under `id`, so only the next one can match it.
      if (removed < removals.size() && removals[removed] == id)
        return malformed(sequence, "it both removes and carries an entity");
      // Stepping past the baseline entity keeps it from being copied again later. A record flagged
      // new may also land here, as when an id changes kind; read_record then discards these
      // values.
      es = base->entities[j++];
    } else if (!is_new) {
      return malformed(sequence, "it changes an entity its baseline does not have");
    }
    if (!read_record(r, *registry_, is_new, es, ticks)) return malformed(sequence, "a record is unreadable");
    entities.push_back(es);
    // Checked per record so that an oversized body stops early; the baseline's tail is counted
    // after the loop.
    if (entities.size() > max_replicated_entities) return malformed(sequence, "too many entities");
  }
  // One above the largest id, so that an entity with id UINT32_MAX is kept too.
  keep_below(int64_t(UINT32_MAX) + 1);
  if (!r.ok() || r.remaining() != 0) return malformed(sequence, "bytes after its last record");
  if (entities.size() > max_replicated_entities) return malformed(sequence, "too many entities");

  // held_ is first touched here, after the last check, so a failed decode leaves it as it was.
  // `newest` must be read before the insertion below.
  const std::optional<uint32_t> newest = newest_sequence();
  out.newest = !newest || sequence > *newest;
  auto at = std::lower_bound(held_.begin(), held_.end(), sequence,
                             [](const auto& held, uint32_t s) { return held.first < s; });
  // A repeated sequence replaces its state instead of adding a second entry.
  if (at != held_.end() && at->first == sequence) at->second = out.state;
  else held_.emplace(at, sequence, out.state);
  // Drops the lowest sequence, which can be the one just stored if it came very late; `out` has
  // its own copy.
  if (held_.size() > snapshot_history) held_.pop_front();
  return out;
}

}  // namespace zk
