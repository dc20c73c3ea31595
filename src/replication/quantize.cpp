#include "replication/quantize.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zk {

int32_t Quantizer::quantize(float value) const {
  if (std::isnan(value)) return std::clamp(0, min, max);
  const double x = double(value) * scale;
  if (wraps) {
    // fmod of an infinity is NaN, which llround cannot turn into a step.
    if (std::isinf(x)) return min;
    // fmod first: a huge angle must not overflow the rounding.
    return wrap(std::llround(std::fmod(x, double(modulus()))));
  }
  // Clamping before rounding keeps a huge value from overflowing llround.
  return static_cast<int32_t>(std::llround(std::clamp(x, double(min), double(max))));
}

int32_t Quantizer::wrap(int64_t q) const {
  const int64_t m = modulus();
  // Within a turn of the range, as an angle moved on over a few ticks is: no division.
  if (q >= min && q <= max) return static_cast<int32_t>(q);
  if (q > max && q - m <= max) return static_cast<int32_t>(q - m);
  if (q < min && q + m >= min) return static_cast<int32_t>(q + m);
  const int64_t r = ((q - min) % m + m) % m;
  return static_cast<int32_t>(r + min);
}

namespace quantizers {

Quantizer position() { return {8.0, -(1 << 23), (1 << 23) - 1, false}; }
Quantizer velocity() { return {4.0, -(1 << 20), (1 << 20) - 1, false}; }
Quantizer angle() { return {65536.0 / (2.0 * std::numbers::pi), 0, 65535, true}; }
Quantizer angular_velocity() { return {4096.0 / (2.0 * std::numbers::pi), -(1 << 20), (1 << 20) - 1, false}; }
Quantizer hue() { return {2.0, 0, 719, true}; }
Quantizer small_int(int32_t max) { return {1.0, 0, max, false}; }

}  // namespace quantizers
}  // namespace zk
