/*
 * Turns a seeded 64-bit generator into fates: each call to next() scales four raw draws to [0, 1)
 * and compares them with the profile, while flow_seed() mixes run, client and direction into a
 * starting seed.
 */
#include "relay/decider.h"

#include <algorithm>
#include <cmath>

namespace zk {

// The top 53 bits fill a double's significand exactly, so the result stays below 1 and a chance of
// 1 always hits.
double Decider::unit() { return double(rng_() >> 11) * 0x1.0p-53; }

Decision Decider::next() {
  const double loss_roll = unit(), dup_roll = unit(), reorder_roll = unit(), jitter_roll = unit();
  Decision d;
  d.lost = loss_roll < profile_.loss;
  d.duplicated = !d.lost && dup_roll < profile_.duplicate;
  d.reordered = !d.lost && reorder_roll < profile_.reorder;
  // Maps [0, 1) onto [-jitter, +jitter): with 10 ms of jitter, a roll of 0.25 gives -5 ms.
  const double jitter = double(profile_.jitter.count()) * (2 * jitter_roll - 1);
  d.delay = std::chrono::microseconds(std::max<long long>(0, std::llround(double(profile_.delay.count()) + jitter)));
  return d;
}

uint64_t Decider::flow_seed(uint64_t run_seed, uint64_t client, bool downstream) {
  // splitmix64 over the three, so that neighbouring clients get unrelated streams.
  uint64_t z = run_seed ^ (client * 0x9E3779B97F4A7C15ull) ^ (downstream ? 0xD1B54A32D192ED03ull : 0);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace zk
