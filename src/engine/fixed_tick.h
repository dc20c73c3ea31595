// The fixed tick: whole steps of one length out of frames of any length.
//
// A server simulates at a fixed rate so that every end agrees on what a tick is;
// a client predicting its own tank steps it at the server's rate between frames.
// Frame time goes into an accumulator; each whole step taken out of it is one
// tick. A slow frame is caught up with at most `max_catch_up` ticks: the rest of
// the backlog is dropped (and logged once), because running more ticks to catch
// up makes the next frame slower still (the spiral). What is left in the
// accumulator, as a fraction of a step, tells whatever draws between ticks how
// far it is towards the next one.
//
//   FixedTime& fixed = world.resource<FixedTime>();   // in a system of Stage::fixed_update
//   fixed.step_seconds();                              // 1/60
//   fixed.tick();                                      // the tick being run, from 1
//   fixed.fraction();                                  // between ticks, in [0, 1)
//
//   app.set_runner(fixed_rate_runner(60.0));           // a headless app: one frame per tick, paced
#pragma once

#include "engine/fwd.h"

#include <cstdint>
#include <functional>

namespace zk {

class FixedTimestep {
 public:
  explicit FixedTimestep(double hz = 60.0, uint32_t max_catch_up = 5);

  struct Advance {
    uint32_t ticks = 0;      // whole steps to run now
    int64_t dropped_ns = 0;  // backlog beyond max_catch_up steps, thrown away
  };
  // Adds `seconds` of frame time (negative counts as none).
  Advance advance(double seconds);

  double hz() const { return hz_; }
  double step_seconds() const { return 1.0 / hz_; }
  uint32_t max_catch_up() const { return max_catch_up_; }
  // How far past the last whole step the accumulator stands, in [0, 1).
  double fraction() const { return accumulated_; }

 private:
  double hz_;
  uint32_t max_catch_up_;
  // In steps, not seconds, so that frames which add up to whole steps (144 frames
  // of 1/144 s at 60 Hz) make them exactly, give or take a rounding tolerance.
  double accumulated_ = 0.0;
};

// The engine's fixed tick, as its systems see it (a resource every App has).
class FixedTime {
 public:
  explicit FixedTime(double hz = 60.0, uint32_t max_catch_up = 5) : timestep_(hz, max_catch_up) {}

  double step_seconds() const { return timestep_.step_seconds(); }
  uint64_t tick() const { return tick_; }
  double fraction() const { return timestep_.fraction(); }
  // Time thrown away so far to keep up, in seconds.
  double dropped_seconds() const { return static_cast<double>(dropped_ns_) * 1e-9; }

  // The frame's share: how many ticks to run now. Logs the first drop.
  uint32_t begin_frame(double frame_seconds);
  void begin_tick() { ++tick_; }

 private:
  FixedTimestep timestep_;
  uint64_t tick_ = 0;
  int64_t dropped_ns_ = 0;
  bool drop_logged_ = false;
};

// A runner for an app with no window: one frame per tick at `hz`, each frame's
// delta exactly one step, sleeping until the next tick is due so that no core
// spins. Behind by more than the catch-up bound, it drops the backlog (logged
// once) and starts counting again from now. Runs until AppExit or a failure.
std::function<int(App&)> fixed_rate_runner(double hz, uint32_t max_catch_up = 5);

}  // namespace zk
