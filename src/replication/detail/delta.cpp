/*
 * Integer arithmetic shared by both ends of the codec: expected_value moves a baseline field
 * along, residual gives the sender the difference to write, and add_residual undoes it in the
 * receiver. Both ends must get identical results, or their states drift apart.
 */
#include "replication/detail/delta.h"

#include <algorithm>

namespace zk::replication_detail {

namespace {
// Halves round away from zero for either sign: 90/60 gives 2, -90/60 gives -2.
int64_t divide_rounded(int64_t num, int64_t den) {
  return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}
}  // namespace

int32_t expected_value(const KindLayout& kind, size_t field, const EntityState& base, int64_t ticks,
                       uint32_t tick_rate) {
  const FieldLayout& f = kind.fields[field];
  const int32_t b = base.values[field];
  if (f.predictor < 0 || ticks == 0) return b;
  // |rate| < 2^31, ticks ≤ 2^16, num ≤ 2^10: within 64 bits.
  const int64_t num = int64_t(base.values[size_t(f.predictor)]) * ticks * f.rate_num;
  // Position 100, rate 40, 3 ticks at 60 Hz, rate_num 2: 240/60 = 4, so 104.
  const int64_t moved = int64_t(b) + divide_rounded(num, int64_t(f.rate_den) * tick_rate);
  if (f.quantizer.wraps) return f.quantizer.wrap(moved);
  return static_cast<int32_t>(std::clamp<int64_t>(moved, f.quantizer.min, f.quantizer.max));
}

EntityState predicted(const KindLayout& kind, const EntityState& base, int64_t ticks, uint32_t tick_rate) {
  EntityState out = base;
  // Reads `base`, not `out`, so field order does not matter.
  for (size_t i = 0; i < kind.fields.size(); ++i) out.values[i] = expected_value(kind, i, base, ticks, tick_rate);
  return out;
}

int32_t residual(const Quantizer& q, int32_t expected, int32_t value) {
  const int64_t d = int64_t(value) - expected;
  if (!q.wraps) return static_cast<int32_t>(d);
  const int64_t m = q.modulus();
  // From 65530 to 4 on a circle of 65536, d is -65526 and r is 10.
  int64_t r = ((d % m) + m) % m;  // [0, m)
  if (r >= (m + 1) / 2) r -= m;   // [-m/2, m/2)
  return static_cast<int32_t>(r);
}

bool add_residual(const Quantizer& q, int32_t expected, int32_t r, int32_t& value) {
  if (q.wraps) {
    const int64_t m = q.modulus();
    if (r < -(m / 2) || r >= (m + 1) / 2) return false;
    value = q.wrap(int64_t(expected) + r);
    return true;
  }
  const int64_t v = int64_t(expected) + r;
  if (v < q.min || v > q.max) return false;
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace zk::replication_detail
