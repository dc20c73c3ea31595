/*
 * Turns the client's running counts and the frame's figures into one ArenaStats. The two timed
 * queues are trimmed to the last second first, which lets their lengths serve as rates per second.
 */
#include "arena_client/stats.h"

#include "arena_client/own_shots.h"
#include "networking/arena_stats.h"

#include <algorithm>

namespace zk {

namespace {

// Stops at the first entry young enough, so the queue must run oldest first. An entry exactly at
// the limit stays.
template <typename T>
void drop_older(std::deque<T>& q, Instant limit, auto when) {
  while (!q.empty() && when(q.front()) < limit) q.pop_front();
}

}  // namespace

void fill_arena_stats(ArenaStats& out, ArenaClientStats& stats, const OwnShots& shots, const ArenaFrameFigures& frame,
                      Instant now) {
  using namespace std::chrono_literals;
  drop_older(stats.snapshot_times, now - 1s, [](Instant t) { return t; });
  drop_older(stats.corrections, now - 1s, [](const auto& c) { return c.first; });
  out.joined = true;
  out.player = frame.player;
  out.players = stats.players;
  out.snapshot_rate = double(stats.snapshot_times.size());
  out.interpolation_delay_ms = frame.interpolation_delay_ms;
  out.corrections_per_second = double(stats.corrections.size());
  // Reset each frame, so a second without corrections shows 0 and not an old peak.
  out.largest_correction = 0.0f;
  for (const auto& c : stats.corrections) out.largest_correction = std::max(out.largest_correction, c.second);
  out.own_shots_matched = shots.matched_count;
  out.own_shots_unmatched = shots.unmatched_count;
  out.own_shots_taken_back = shots.taken_back_count;
  out.undecoded_snapshots = stats.undecoded;
  out.mismatched_snapshots = stats.mismatched;
  out.loss_down_percent = stats.down.percent(now);
  // The server's own count wins when there is one; otherwise the transport's figure stands in, and
  // loss_up_from_server tells which.
  const auto up = stats.up.percent(now);
  out.loss_up_from_server = up.has_value();
  out.loss_up_percent = up ? *up : frame.transport_loss_percent;
  out.round_trip_ms = frame.round_trip_ms;
  out.render_tick = frame.render_tick;
  out.server_tick = frame.server_tick;
}

}  // namespace zk
