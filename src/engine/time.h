// Frame time and timers.
//
// Time: the frame's delta (seconds, 32-bit float) and the elapsed time. The clock is
// real (steady clock) unless a manual delta is set, which tests use to step frames.
// Timer: one-shot or repeating; counts in whole nanoseconds so that 1/60 s steps add
// up exactly as they do on a real clock.
#pragma once

#include "engine/fwd.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace zk {

class Time {
 public:
  float delta_seconds() const { return delta_; }
  double delta_seconds_f64() const { return delta_f64_; }
  double elapsed_seconds() const { return elapsed_; }
  uint64_t frame_count() const { return frames_; }

  // Advances the clock by one frame of `dt` seconds.
  void advance(double dt) {
    delta_f64_ = dt;
    delta_ = static_cast<float>(dt);
    elapsed_ += dt;
    ++frames_;
  }

 private:
  float delta_ = 0.0f;
  double delta_f64_ = 0.0;
  double elapsed_ = 0.0;
  uint64_t frames_ = 0;
};

// Where each frame's delta comes from.
struct TimeSource {
  // When set, every frame advances by exactly this much (headless tests, benchmarks).
  std::optional<double> manual_delta;
  std::optional<std::chrono::steady_clock::time_point> last;
};

// Advances Time once per frame (First stage).
void time_system(World& world);

enum class TimerMode { once, repeating };

class Timer {
 public:
  Timer() = default;
  Timer(float duration_seconds, TimerMode mode);

  // Advances by `dt` seconds and returns *this.
  Timer& tick(float dt_seconds);
  Timer& tick_ns(int64_t dt_ns);

  bool finished() const { return finished_; }
  // True only on the advance that reached (or, repeating, passed) the duration.
  bool just_finished() const { return times_finished_ > 0; }
  // How many whole periods the last advance completed (0 or 1 for one-shot).
  uint32_t times_finished_this_tick() const { return times_finished_; }

  float elapsed_secs() const { return static_cast<float>(static_cast<double>(elapsed_ns_) * 1e-9); }
  float duration_secs() const { return static_cast<float>(static_cast<double>(duration_ns_) * 1e-9); }
  int64_t elapsed_ns() const { return elapsed_ns_; }
  int64_t duration_ns() const { return duration_ns_; }
  TimerMode mode() const { return mode_; }

  void reset();

 private:
  int64_t duration_ns_ = 0;
  int64_t elapsed_ns_ = 0;
  TimerMode mode_ = TimerMode::once;
  bool finished_ = false;
  uint32_t times_finished_ = 0;
};

// Seconds (32-bit float, as frame deltas are) to whole nanoseconds.
int64_t seconds_to_ns(float s);

}  // namespace zk
