#include "window/detail/frame_pacer.h"

#include <SDL.h>

#include <thread>

namespace zk {

namespace {
constexpr double default_hz = 60.0;
// Frames this much shorter than the period, this many times in a row, mean the swap
// is not waiting for the display.
constexpr double fast_fraction = 0.75;
constexpr int fast_frames_to_cap = 5;
}  // namespace

FramePacer::FramePacer(double refresh_hz, bool vsync_active)
    : period_(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / (refresh_hz > 0.0 ? refresh_hz : default_hz)))),
      capping_(!vsync_active) {}

FramePacer::Clock::duration FramePacer::next_sleep(Clock::time_point now) {
  if (!capping_) {
    if (last_ && now - *last_ < std::chrono::duration_cast<Clock::duration>(period_ * fast_fraction)) {
      if (++fast_frames_ >= fast_frames_to_cap) capping_ = true;
    } else {
      fast_frames_ = 0;
    }
    last_ = now;
    if (!capping_) return Clock::duration::zero();
  }
  // Frames are due one period apart. A frame that ran late restarts the schedule
  // from now instead of rushing to catch up.
  if (!due_ || now >= *due_ + period_) due_ = now;
  Clock::duration sleep = *due_ > now ? *due_ - now : Clock::duration::zero();
  *due_ += period_;
  last_ = now + sleep;
  return sleep;
}

void FramePacer::sleep_after_swap() {
  Clock::time_point now = Clock::now();
  Clock::duration d = next_sleep(now);
  if (d > Clock::duration::zero()) std::this_thread::sleep_until(now + d);
}

double display_refresh_hz(SDL_Window* window) {
  SDL_DisplayMode mode{};
  int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return default_hz;
  // A display that reports nothing, or nonsense, gets the common rate.
  if (mode.refresh_rate <= 0 || mode.refresh_rate > 1000) return default_hz;
  return mode.refresh_rate;
}

}  // namespace zk
