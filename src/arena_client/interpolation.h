// What the client shows of others: snapshots laid on the server's timeline and
// drawn a little in the past, between two of them.
//
//   SnapshotClock        from arrival times: the server's tick now (as the
//                        fastest snapshots tell it), the server's spacing of
//                        snapshots and their jitter, and so the delay to draw at
//   InterpolationBuffer  the newest states by tick; sample(tick) blends the two
//                        around `tick`, or carries the newest on by its rates
//                        for at most 250 ms past it, then holds
//
//   clock.on_snapshot(tick, arrived);   buffer.push(state);
//   const double at = clock.render_tick(now);
//   SnapshotState shown = buffer.sample(at);
#pragma once

#include "replication/registry.h"
#include "replication/snapshot_state.h"
#include "transport/settings.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace zk {

class SnapshotClock {
 public:
  SnapshotClock() = default;
  explicit SnapshotClock(double tick_rate) : tick_seconds_(1.0 / tick_rate) {}

  // A snapshot of server tick `tick` arrived at `arrived` (any order, duplicates too).
  void on_snapshot(uint32_t tick, Instant arrived);
  bool started() const { return started_; }

  // The server's tick at `now`, less the quickest trip seen lately: what a
  // snapshot sent now would say if it came as fast as any did.
  double server_tick(Instant now) const;
  // The server's spacing of snapshots, in seconds: the shortest gap between
  // two ticks seen since the first. A longer gap is a lost snapshot or the
  // server's thinning while nothing changes (it sends one in four then); both
  // say nothing of how late the next one comes, so neither stretches it.
  double interval() const { return interval_; }
  // Arrivals' lateness beyond the quickest (against the server's tick), smoothed.
  double jitter() const { return jitter_; }
  // How far behind server_tick() others are drawn, in seconds: two intervals
  // (one lost snapshot is bridged between its neighbours) and the jitter:
  // about 2.3 intervals at 30 a second over a jittery route, whatever the
  // server thinned before.
  double delay() const { return delay_; }
  // The tick to draw others at: never earlier than the last one asked for.
  double render_tick(Instant now);

 private:
  double tick_seconds_ = 1.0 / 60.0;
  bool started_ = false;
  Instant origin_{};         // the first arrival: times are seconds since
  double base_ = 0.0;        // arrival - tick length × tick, the quickest in the window
  double window_min_ = 0.0;  // the quickest of the current window
  double window_started_ = 0.0;
  double previous_min_ = 0.0;  // of the window before
  uint32_t newest_tick_ = 0;
  uint32_t spacing_ticks_ = 0;  // the shortest gap seen (0: none yet)
  double interval_ = 2.0 / 60.0;
  double jitter_ = 0.0;
  double delay_ = 0.1;
  double last_render_ = 0.0;
};

class InterpolationBuffer {
 public:
  explicit InterpolationBuffer(const ReplicationRegistry& registry) : registry_(&registry) {}

  // A decoded state; older than the oldest held, or a tick held already, is ignored.
  void push(SnapshotState state);
  bool empty() const { return states_.empty(); }
  uint32_t newest_tick() const { return states_.empty() ? 0 : states_.back().tick; }
  const SnapshotState* newest() const { return states_.empty() ? nullptr : &states_.back(); }
  // The state held of that tick, as it came (not blended), if any.
  const SnapshotState* held(uint32_t tick) const;

  // The state at `tick` (fractional): fields between the two held states
  // around it (angles the short way round); an entity only in the later one
  // appears, one only in the earlier stays until the later one's tick. Past the
  // newest: moved on by its predicted fields for at most `max_extrapolation`
  // seconds, then held. Before the oldest: the oldest. Entities `skip` names
  // (by net id) are left out, not blended (the client draws its own).
  SnapshotState sample(double tick, const std::function<bool(uint32_t)>& skip = {}) const;

  static constexpr double max_extrapolation = 0.25;
  static constexpr size_t capacity = 32;

 private:
  const ReplicationRegistry* registry_;
  std::deque<SnapshotState> states_;  // ascending tick
};

}  // namespace zk
