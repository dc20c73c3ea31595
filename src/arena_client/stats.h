// The joined client's figures for ArenaStats (the F3 overlay, the figures
// tool): what it counts as snapshots arrive, and the frame's summary.
#pragma once

#include "arena_client/loss.h"
#include "transport/settings.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace zk {

struct ArenaStats;
struct OwnShots;
class SnapshotClock;

struct ArenaClientStats {
  std::deque<Instant> snapshot_times;                 // the last second's arrivals
  std::deque<std::pair<Instant, float>> corrections;  // the last second's, and their sizes
  size_t players = 0;                                 // tanks in the newest snapshot
  uint64_t undecoded = 0;                             // snapshot bodies that did not decode
  uint64_t mismatched = 0;                            // decoded, but not what the server says it sent
  SnapshotLoss down;                                  // snapshots lost on the way here
  InputLoss up;                                       // inputs the server never got in time (from Scores)
};

struct ArenaFrameFigures {
  uint8_t player = 0;
  double round_trip_ms = 0.0;
  double render_tick = 0.0;
  double server_tick = 0.0;
  double interpolation_delay_ms = 0.0;
  double transport_loss_percent = 0.0;  // resent reliable messages: the way up's figure without Scores
};

// ArenaStats for this frame; what is older than a second is forgotten.
void fill_arena_stats(ArenaStats& out, ArenaClientStats& stats, const OwnShots& shots, const ArenaFrameFigures& frame,
                      Instant now);

}  // namespace zk
