// The per-thread uniform generator that templates draw from, and the one draw every
// random value is built on: a float in [lo, hi), hi never returned.
//
//   float x = uniform_float(12.0f, 20.0f, thread_rng());
//   seed_thread_rng(7);   // tests: make this thread's draws repeatable
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <random>

namespace zk {

using Rng = std::mt19937;

// This thread's generator, seeded from the system on first use.
Rng& thread_rng();
// Restarts this thread's generator from `seed`.
void seed_thread_rng(uint32_t seed);

// A generator of full 32-bit words, as std::mt19937 is (tests wrap one to count draws).
template <typename G>
concept WordGenerator = std::uniform_random_bit_generator<G> && G::min()
== 0 && G::max() == 0xffffffffu;

// Uniform in [lo, hi) for lo < hi. Takes exactly one word from `rng`: its top 24 bits
// make every float of [0, 1) with spacing 2^-24 equally likely. The product can still
// round up to hi, which the half-open promise forbids, so that case steps just below hi.
template <WordGenerator G>
float uniform_float(float lo, float hi, G& rng) {
  float u = static_cast<float>(static_cast<uint32_t>(rng()) >> 8) * 0x1p-24f;
  float v = lo + (hi - lo) * u;
  return v < hi ? v : std::nextafter(hi, lo);
}

}  // namespace zk
