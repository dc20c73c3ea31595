// Quantizer: how one replicated number becomes an integer on the wire and back.
//
//   q = quantize(v)      round(v × scale), clamped to [min, max] (or wrapped into it)
//   v = dequantize(q)    q / scale
//
// quantize(dequantize(q)) == q for every q in range, so a value the client holds
// re-quantizes to what the server sent: a decoded state captured again is equal.
// NaN quantizes to 0 (or min when 0 is out of range); infinities clamp.
#pragma once

#include <cstdint>

namespace zk {

struct Quantizer {
  double scale = 1.0;  // steps per unit
  int32_t min = 0;
  int32_t max = 0;
  bool wraps = false;  // angles: the range is a circle of max - min + 1 steps

  int32_t quantize(float value) const;
  float dequantize(int32_t q) const { return static_cast<float>(q / scale); }
  bool contains(int32_t q) const { return q >= min && q <= max; }
  int64_t modulus() const { return int64_t(max) - min + 1; }
  // Into [min, max] along the circle (wrapping quantizers only).
  int32_t wrap(int64_t q) const;
};

// What the picture needs, no more.
namespace quantizers {
// World pixels in 1/8 px steps, ±2^23 steps (about ±1 million px).
Quantizer position();
// Pixels per second in 1/4 steps, ±2^20 steps (±262 144 px/s): a quarter
// pixel a second drifts a position by under a step between snapshots.
Quantizer velocity();
// Radians, 65 536 steps a turn, wrapping.
Quantizer angle();
// Radians per second in steps of 1/16 angle step a second (about 1/650 rad/s),
// ±2^20 steps (±1608 rad/s): a whole ratio to the angle, so it predicts rotation.
Quantizer angular_velocity();
// Degrees of hue in half-degree steps, wrapping at 360.
Quantizer hue();
// Whole numbers 0..max.
Quantizer small_int(int32_t max);
}  // namespace quantizers

}  // namespace zk
