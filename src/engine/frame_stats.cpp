/*
 * Summarises the recent frame times kept in a ring, and feeds that ring from Time's delta. The
 * statistics read slots 0 to count_ - 1 as they lie, since age does not matter to them, and give 0
 * when nothing is recorded; copy_ordered alone unrolls the ring by age.
 */
#include "engine/frame_stats.h"

#include "engine/time.h"
#include "engine/world.h"

#include <cmath>

namespace zk {

double FrameStats::mean_ms() const {
  if (count_ == 0) return 0.0;
  double sum = 0;
  for (size_t i = 0; i < count_; ++i) sum += double(ring_[i]);
  return sum / double(count_);
}

double FrameStats::p99_ms() const {
  if (count_ == 0) return 0.0;
  std::array<float, capacity> sorted;
  std::copy_n(ring_.begin(), count_, sorted.begin());
  // Nearest rank: the ceil(0.99 n)-th smallest.
  const size_t rank = size_t(std::ceil(0.99 * double(count_)));
  // Works on a copy because nth_element reorders what it is given. With 240 frames the rank is
  // ceil(237.6) = 238, so index 237 is read.
  std::nth_element(sorted.begin(), sorted.begin() + long(rank - 1), sorted.begin() + long(count_));
  return double(sorted[rank - 1]);
}

double FrameStats::worst_ms() const {
  if (count_ == 0) return 0.0;
  return double(*std::max_element(ring_.begin(), ring_.begin() + long(count_)));
}

size_t FrameStats::copy_ordered(float* out) const {
  // Until the ring is full, the oldest frame is at 0; afterwards at next_.
  const size_t start = count_ < capacity ? 0 : next_;
  for (size_t i = 0; i < count_; ++i) out[i] = ring_[(start + i) % capacity];
  return count_;
}

void frame_stats_system(World& world) {
  const Time& time = world.resource<Time>();
  if (time.frame_count() <= 1 && time.delta_seconds_f64() == 0.0) return;
  world.resource<FrameStats>().record(time.delta_seconds_f64());
}

}  // namespace zk
