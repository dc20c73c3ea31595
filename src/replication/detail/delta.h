// What sender and receiver must compute alike: the value a field is expected
// to hold (its baseline, moved by its velocity field when it has one) and the
// residual the wire carries against it.
#pragma once

#include "replication/registry.h"
#include "replication/snapshot_state.h"

#include <algorithm>
#include <cstdint>

namespace zk::replication_detail {

inline constexpr uint32_t new_entity_flag = 1;  // low bit of a record's id word

// num / den rounded half away from zero, den > 0. Below 2^52 in doubles:
// the quotient of two exact integers whose sum is under 2^53, truncated, is
// the integer quotient, and a double division is several times faster than
// a 64-bit integer one, which the sender does for every moving entity.
inline int64_t divide_rounded(int64_t num, int64_t den) {
  const uint64_t a = uint64_t(num >= 0 ? num : -num) + uint64_t(den / 2);
  const uint64_t q = a < (uint64_t(1) << 52) && uint64_t(den) < (uint64_t(1) << 52) ? uint64_t(double(a) / double(den))
                                                                                    : a / uint64_t(den);
  return num >= 0 ? int64_t(q) : -int64_t(q);
}

// A field moved on from its baseline `b` by its rate field's baseline `rate`
// over `ticks`.
inline int32_t moved_value(const FieldLayout& f, int32_t b, int32_t rate, int64_t ticks, uint32_t tick_rate) {
  // |rate| < 2^31, ticks ≤ 2^16, num ≤ 2^10: within 64 bits.
  const int64_t num = int64_t(rate) * ticks * f.rate_num;
  // Still things (most rates are 0) skip the division.
  const int64_t moved = int64_t(b) + (num == 0 ? 0 : divide_rounded(num, int64_t(f.rate_den) * tick_rate));
  if (f.quantizer.wraps) return f.quantizer.wrap(moved);
  return static_cast<int32_t>(std::clamp<int64_t>(moved, f.quantizer.min, f.quantizer.max));
}

// The baseline `base` of a field of `kind`, moved on by `ticks` when predicted.
// `ticks` is clamped to [0, 65535] so that hostile ticks cannot overflow.
inline int32_t expected_value(const KindLayout& kind, size_t field, const EntityState& base, int64_t ticks,
                              uint32_t tick_rate) {
  const FieldLayout& f = kind.fields[field];
  const int32_t b = base.values[field];
  if (f.predictor < 0 || ticks == 0) return b;
  return moved_value(f, b, base.values[size_t(f.predictor)], ticks, tick_rate);
}

// Every field of `base` so moved on: what an entity a snapshot does not carry
// becomes on both ends.
EntityState predicted(const KindLayout& kind, const EntityState& base, int64_t ticks, uint32_t tick_rate);
// The same over bare fields, `in` to `out` (apart, both of the kind's field
// count): the sender's hot path, which keeps held entities compact.
inline void predict_values(const KindLayout& kind, const int32_t* in, int32_t* out, int64_t ticks, uint32_t tick_rate) {
  for (size_t i = 0; i < kind.fields.size(); ++i) {
    const FieldLayout& f = kind.fields[i];
    out[i] = f.predictor < 0 || ticks == 0 ? in[i] : moved_value(f, in[i], in[f.predictor], ticks, tick_rate);
  }
}
inline void predict_in_place(const KindLayout& kind, EntityState& e, int64_t ticks, uint32_t tick_rate) {
  const EntityState base = e;
  predict_values(kind, base.values.data(), e.values.data(), ticks, tick_rate);
}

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
