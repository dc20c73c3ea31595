/*
 * Both functions reach one function-local generator, so reseeding affects later draws on the
 * calling thread only.
 */
#include "animation/random.h"

namespace zk {

namespace {

Rng& generator() {
  thread_local Rng rng{std::random_device{}()};
  return rng;
}

}  // namespace

Rng& thread_rng() { return generator(); }

void seed_thread_rng(uint32_t seed) { generator().seed(seed); }

}  // namespace zk
