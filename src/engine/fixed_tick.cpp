/*
 * Turns uneven frame times into whole simulation steps, and paces a loop that runs one step per
 * frame. FixedTime::begin_frame hands the frame's length to FixedTimestep::advance, which carries
 * the unfinished part of a step over to later frames, and adds up what was dropped.
 * fixed_rate_runner uses a FixedTimestep only to check its arguments and get the step length; it
 * keeps its own deadline on the steady clock.
 */
#include "engine/fixed_tick.h"

#include "base/fatal.h"
#include "base/log.h"
#include "engine/app.h"
#include "engine/time.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace zk {

FixedTimestep::FixedTimestep(double hz, uint32_t max_catch_up) : hz_(hz), max_catch_up_(max_catch_up) {
  ZK_ASSERT(hz > 0.0 && hz <= 10000.0, "a fixed tick of {} Hz", hz);
  ZK_ASSERT(max_catch_up > 0, "a fixed tick must be allowed at least one step a frame");
}

FixedTimestep::Advance FixedTimestep::advance(double seconds) {
  // A millionth of a step: far below any clock's resolution, far above the
  // rounding error of adding up frame times.
  constexpr double tolerance = 1e-6;
  // The negated test turns away NaN as well as zero and negative times; the stored fraction stays
  // as it was.
  if (!(seconds > 0.0)) return {};
  accumulated_ += seconds * hz_;
  const double due = std::floor(accumulated_ + tolerance);
  Advance out;
  out.ticks = static_cast<uint32_t>(std::min(due, static_cast<double>(max_catch_up_)));
  accumulated_ -= due;  // the fraction stays; whole steps beyond the bound are dropped
  // At 60 Hz with a bound of 5, a 0.2 s frame on an empty accumulator makes 12 steps: 5 run and 7
  // are dropped, about 116.7 ms.
  if (due > max_catch_up_) out.dropped_ns = std::llround((due - max_catch_up_) / hz_ * 1e9);
  // The tolerance may grant a step not quite reached: 0.9999999 gives one tick and leaves
  // -0.0000001, which becomes 0 here.
  accumulated_ = std::clamp(accumulated_, 0.0, 1.0);
  if (accumulated_ >= 1.0) accumulated_ = 0.0;
  return out;
}

uint32_t FixedTime::begin_frame(double frame_seconds) {
  const FixedTimestep::Advance a = timestep_.advance(frame_seconds);
  if (a.dropped_ns > 0) {
    dropped_ns_ += a.dropped_ns;
    if (!drop_logged_) {
      drop_logged_ = true;
      log::warn(
          "fixed tick: a frame of {:.0f} ms is more than {} ticks of {:.1f} ms; dropped {:.0f} ms of "
          "simulation to keep up (logged once)",
          frame_seconds * 1e3, timestep_.max_catch_up(), timestep_.step_seconds() * 1e3,
          static_cast<double>(a.dropped_ns) * 1e-6);
    }
  }
  return a.ticks;
}

std::function<int(App&)> fixed_rate_runner(double hz, uint32_t max_catch_up) {
  return [hz, max_catch_up](App& app) {
    using Clock = std::chrono::steady_clock;
    const FixedTimestep timestep(hz, max_catch_up);
    const auto step = std::chrono::nanoseconds(std::llround(1e9 / hz));
    app.set_manual_delta(timestep.step_seconds());
    auto next = Clock::now();
    bool drop_logged = false;
    while (!app.exit_requested()) {
      const auto now = Clock::now();
      if (now < next) {
        std::this_thread::sleep_until(next);
        continue;
      }
      if (now - next > step * max_catch_up) {
        if (!drop_logged) {
          drop_logged = true;
          log::warn("fixed tick: {:.0f} ms behind at {} Hz; dropped the backlog to keep up (logged once)",
                    std::chrono::duration<double, std::milli>(now - next).count(), hz);
        }
        // One update runs now and the next falls due a full step later, so no burst follows.
        next = now;
      }
      app.update();
      next += step;
    }
    return app.exit_code();
  };
}

}  // namespace zk
