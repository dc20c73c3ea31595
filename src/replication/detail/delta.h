// What sender and receiver must compute alike: the value a field is expected
// to hold (its baseline, moved by its velocity field when it has one) and the
// residual the wire carries against it.
#pragma once

#include "replication/registry.h"
#include "replication/snapshot_state.h"

#include <cstdint>

namespace zk::replication_detail {

inline constexpr uint32_t new_entity_flag = 1;  // low bit of a record's id word

// The baseline `base` of a field of `kind`, moved on by `ticks` when predicted.
// `ticks` is clamped to [0, 65535] so that hostile ticks cannot overflow.
int32_t expected_value(const KindLayout& kind, size_t field, const EntityState& base, int64_t ticks,
                       uint32_t tick_rate);

// Every field of `base` so moved on: what an entity a snapshot does not carry
// becomes on both ends.
EntityState predicted(const KindLayout& kind, const EntityState& base, int64_t ticks, uint32_t tick_rate);

inline int64_t clamp_ticks(uint32_t now_tick, uint32_t base_tick) {
  const int64_t d = int64_t(now_tick) - int64_t(base_tick);
  return d < 0 ? 0 : d > 65535 ? 65535 : d;
}

// value − expected, the short way round for a wrapping quantizer.
int32_t residual(const Quantizer& q, int32_t expected, int32_t value);
// expected + residual, or false when that leaves the quantizer's range (or a
// wrapping residual is not the short way round): bytes the sender never writes.
bool add_residual(const Quantizer& q, int32_t expected, int32_t residual, int32_t& value);

inline size_t mask_bytes(const KindLayout& kind) { return (kind.fields.size() + 7) / 8; }

}  // namespace zk::replication_detail
