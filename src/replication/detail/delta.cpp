/*
 * Expresses a field as its distance from a predicted value and turns that distance back into the
 * value; residual and add_residual undo each other only when both ends pass the same expected
 * value.
 */
#include "replication/detail/delta.h"

#include <algorithm>

namespace zk::replication_detail {

EntityState predicted(const KindLayout& kind, const EntityState& base, int64_t ticks, uint32_t tick_rate) {
  EntityState out = base;
  for (size_t i = 0; i < kind.fields.size(); ++i) out.values[i] = expected_value(kind, i, base, ticks, tick_rate);
  return out;
}

int32_t residual(const Quantizer& q, int32_t expected, int32_t value) {
  const int64_t d = int64_t(value) - expected;
  if (!q.wraps) return static_cast<int32_t>(d);
  const int64_t m = q.modulus();
  // Both in range, as they always are here, the difference is within one
  // turn: no division needed.
  int64_t r = d >= 0 && d < m ? d : d < 0 && d >= -m ? d + m : ((d % m) + m) % m;  // [0, m)
  // Hue has 720 steps: expected 719 and value 1 give d = -718, then r = 2. A gap of exactly half a
  // turn, 360, becomes -360, so each gap has one residual.
  if (r >= (m + 1) / 2) r -= m;                                                    // [-m/2, m/2)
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
