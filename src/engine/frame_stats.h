// Frame statistics: the last frames' times in a ring, and what the overlay shows
// of them (mean, 99th percentile, worst, frames per second).
//
//   FrameStats          resource: record(seconds) once per frame
//   frame_stats_system  records Time's delta; add it after time_system has run
#pragma once

#include "engine/fwd.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace zk {

class FrameStats {
 public:
  static constexpr size_t capacity = 240;

  void record(double seconds) {
    ring_[next_] = float(seconds * 1000.0);
    next_ = (next_ + 1) % capacity;
    count_ = std::min(count_ + 1, capacity);
  }

  size_t count() const { return count_; }
  double mean_ms() const;
  // The smallest frame time that at least 99 % of the recorded frames do not exceed.
  double p99_ms() const;
  double worst_ms() const;
  double fps() const { return mean_ms() > 0 ? 1000.0 / mean_ms() : 0.0; }

  // Frame times in ms, oldest first, into `out` (which must hold `capacity`); returns how many.
  size_t copy_ordered(float* out) const;

 private:
  std::array<float, capacity> ring_{};
  size_t next_ = 0;
  size_t count_ = 0;
};

// Reads Time; writes FrameStats. The first frame has no delta and is skipped.
void frame_stats_system(World& world);

}  // namespace zk
