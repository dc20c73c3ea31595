// The seeded dice of one flow: what happens to each datagram, decided from the
// profile and the seed alone, so that the same seed and the same datagrams give
// the same fates on every run and every standard library (mt19937_64 is fully
// specified; the conversion to chances is ours, not a library distribution's).
//
// Every datagram costs the same four draws whatever its fate, so changing one
// chance in a profile does not shift the other decisions of the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>

#include "relay/link_profile.h"

namespace zk {

struct Decision {
  bool lost = false;
  bool duplicated = false;             // only when not lost
  bool reordered = false;              // only when not lost
  std::chrono::microseconds delay{0};  // delay + uniform jitter; never negative
  bool operator==(const Decision&) const = default;
};

class Decider {
 public:
  Decider(const LinkProfile& profile, uint64_t seed) : profile_(profile), rng_(seed) {}
  Decision next();

  // One seed per flow from the run's seed, the client's number and the
  // direction, so each client's fates depend only on its own datagrams.
  static uint64_t flow_seed(uint64_t run_seed, uint64_t client, bool downstream);

 private:
  double unit();  // uniform in [0, 1)

  LinkProfile profile_;
  std::mt19937_64 rng_;
};

}  // namespace zk
