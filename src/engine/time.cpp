/*
 * Feeds the frame clock from a manual step or the steady clock, and runs timers on integer
 * nanoseconds. Float seconds are rounded once on entry, so adding up ticks brings in no further
 * floating-point error.
 */
#include "engine/time.h"

#include "engine/world.h"

#include <cmath>

namespace zk {

void time_system(World& world) {
  auto& time = world.resource<Time>();
  auto& source = world.resource<TimeSource>();
  if (source.manual_delta) {
    time.advance(*source.manual_delta);
    return;
  }
  auto now = std::chrono::steady_clock::now();
  // With no earlier reading, the delta is 0.
  double dt = source.last ? std::chrono::duration<double>(now - *source.last).count() : 0.0;
  source.last = now;
  time.advance(dt);
}

int64_t seconds_to_ns(float s) {
  // Negated so that NaN also gives 0, as negative spans do.
  if (!(s > 0.0f)) return 0;
  return static_cast<int64_t>(std::llround(static_cast<double>(s) * 1e9));
}

Timer::Timer(float duration_seconds, TimerMode mode) : duration_ns_(seconds_to_ns(duration_seconds)), mode_(mode) {}

Timer& Timer::tick(float dt_seconds) { return tick_ns(seconds_to_ns(dt_seconds)); }

Timer& Timer::tick_ns(int64_t dt_ns) {
  times_finished_ = 0;
  if (mode_ == TimerMode::once) {
    if (finished_) return *this;
    elapsed_ns_ += dt_ns;
    if (elapsed_ns_ >= duration_ns_) {
      elapsed_ns_ = duration_ns_;
      finished_ = true;
      times_finished_ = 1;
    }
    return *this;
  }
  elapsed_ns_ += dt_ns;
  if (elapsed_ns_ >= duration_ns_) {
    // A zero duration finishes once per tick, without dividing by zero.
    if (duration_ns_ == 0) {
      times_finished_ = 1;
      elapsed_ns_ = 0;
    } else {
      // Duration 100 with 250 elapsed gives 2 finishes and carries 50 over.
      times_finished_ = static_cast<uint32_t>(elapsed_ns_ / duration_ns_);
      elapsed_ns_ %= duration_ns_;
    }
  }
  finished_ = times_finished_ > 0;
  return *this;
}

void Timer::reset() {
  elapsed_ns_ = 0;
  finished_ = false;
  times_finished_ = 0;
}

}  // namespace zk
