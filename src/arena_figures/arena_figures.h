// The figures of the shared arena as a player meets it: the real client,
// headless, joins a server through the seeded relay while bots drive, and its
// own tank drives a fixed pattern. What it measures:
//
//   interpolation delay     how far behind the quickest snapshots others are drawn (p50, p95)
//   behind server time      how far behind the server's own time others are drawn, that
//                           time read off the server's snapshots as they reach the relay
//                           (p95)
//   largest remote jump     the most a remote tank moved in one frame, after the frame it appeared
//   corrections > 2 px      frames whose picture of the own tank moved more than 2 px
//                           for a correction, per hundred frames
//   input to screen         frames from W pressed to the own tank drawn elsewhere (1: the
//                           frame the key was read in)
//   own shots               fired here and matched with the server's bullet, or not
#pragma once

#include "base/result.h"
#include "relay/link_profile.h"
#include "transport/address.h"

#include <cstdint>
#include <string>

namespace zk {

struct FiguresOptions {
  SocketAddress server;
  LinkProfile profile = LinkProfile::target();
  size_t bots = 8;
  double seconds = 20.0;
  uint32_t seed = 1;
  // Bots that fire push the own tank with their bullets on the server, which
  // no prediction can know of a round trip before: the corrections figure
  // is that of moving bots unless this is set.
  bool bots_fire = false;
};

struct ArenaFigures {
  uint64_t frames = 0;
  double join_ms = 0.0;
  double delay_p50_ms = 0.0, delay_p95_ms = 0.0;
  double behind_p95_ms = 0.0;
  float largest_remote_jump = 0.0f;  // pixels
  double corrections_per_100_frames = 0.0;
  double prediction_error_p95 = 0.0;  // pixels, at the snapshots that corrected
  int input_frames = -1;              // -1: the tank never moved
  size_t remote_tanks = 0;            // seen at the end
  // The own tank fires for half a second at the start: its shots matched with
  // the server's, shown twice (drawn from snapshots too), and taken back.
  uint64_t shots_matched = 0, shots_doubled = 0, shots_taken_back = 0;
};

// Blocks for about options.seconds plus the join.
Result<ArenaFigures> measure_arena(const FiguresOptions& options);

std::string to_string(const ArenaFigures& figures);

}  // namespace zk
