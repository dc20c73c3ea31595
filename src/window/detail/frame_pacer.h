// Frame pacing: keeps the frame loop at the display's refresh rate where the buffer
// swap does not wait for the display (Xvfb, some drivers, vsync refused), so that
// no frame loop ever spins a core.
//
//   FramePacer pacer(refresh_hz, backend.vsync_active());
//   loop { ...; swap(); pacer.sleep_after_swap(); }
//
// With vsync reported active the pacer only watches: when frames keep arriving
// faster than the refresh period, the swap evidently does not wait, and the pacer
// starts capping. `next_sleep` is the pure decision, testable with made-up clocks.
#pragma once

#include <chrono>
#include <optional>

struct SDL_Window;

namespace zk {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  // `refresh_hz` ≤ 0 (unknown) means 60 Hz.
  FramePacer(double refresh_hz, bool vsync_active);

  // How long to sleep after the swap that finished at `now`; updates the schedule.
  Clock::duration next_sleep(Clock::time_point now);
  // Measures the clock, then sleeps until the next frame is due.
  void sleep_after_swap();

  bool capping() const { return capping_; }
  Clock::duration period() const { return period_; }

 private:
  Clock::duration period_;
  bool capping_;
  int fast_frames_ = 0;
  std::optional<Clock::time_point> last_;
  std::optional<Clock::time_point> due_;
};

// The refresh rate of the display showing `window` (an SDL_Window*), or 60 when the
// display does not say.
double display_refresh_hz(SDL_Window* window);

}  // namespace zk
