// What one player sees of another in the shared arena, in figures: the real
// client, headless (player B), and a bot driven from outside (player A; for
// the Disconnect button, a second real client), each through a relay of its
// own with the same profile, on a game server started elsewhere. What it
// measures:
//
//   start after idle    both idle (the server thins its quiet snapshots), then A
//                       drives: from A's first moving input leaving A to A's tank
//                       moving as B draws it (median and max of the repeats)
//   a stop              A's zero input leaving A to A's tank still as B draws it:
//                       what any stop costs, beside which the leavers are read
//   a leaver            A drives, then falls silent (a bot), presses Disconnect
//                       (the client), or freezes as a crashed process does (a
//                       bot): how long and how far A's tank keeps moving as B
//                       draws it, and when it goes
//   loss                what B's relay dropped each way against what B shows
//   stall               the server stopped (SIGSTOP) a while, then let go: how long
//                       until each player is playing again, or that it is not
#pragma once

#include "base/result.h"
#include "relay/link_profile.h"
#include "relay/relay.h"
#include "transport/address.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zk {

struct PlayerFiguresOptions {
  SocketAddress server;
  // The server's process, stopped and let go for the stall; -1: no stall measured.
  pid_t server_pid = -1;
  LinkProfile profile = LinkProfile::target();
  uint32_t seed = 1;
  int repeats = 5;
  double idle_seconds = 5.0;
  double stall_seconds = 3.0;
  double back_within_seconds = 10.0;
};

// How A's tank ends on B's screen once A stops, leaves or crashes.
struct LastMovement {
  bool measured = false;
  double moving_ms = 0.0;  // from A's stop to the last frame it moved
  double path_px = 0.0;    // how far it went on B's screen meanwhile
  double gone_ms = -1.0;   // when B stopped drawing it; -1: still drawn at the end
};

struct Comeback {
  double lost_ms = -1.0;  // into the stall, when the player left the arena; -1: never
  double back_ms = -1.0;  // after the server went on, playing again; -1: not within the limit
  std::string why;        // how it left, when it said
  bool rejoined = false;  // back by a new Connect and Join, not on its old connection
  uint8_t player_before = 0, player_after = 0;
};

struct PlayerFigures {
  double one_way_ms = 0.0;  // the profile's mean delay each way
  double idle_seconds = 0.0;
  std::vector<double> start_ms;  // one per repeat that moved
  // How far behind B drew others as the idle time ended, one per repeat: the
  // server's thinning of quiet snapshots must not grow it.
  std::vector<double> idle_delay_ms;
  std::vector<LastMovement> stops;
  // A bot that falls silent, the client's Disconnect, a bot frozen.
  LastMovement after_silence, after_disconnect, after_crash;
  // B's own link, as its relay counted it, and what the client shows.
  DirectionStats b_up, b_down;
  double loss_shown_percent = 0.0;     // down: snapshots missing from the sequence
  double loss_shown_up_percent = 0.0;  // up: inputs the server says never came in time
  std::string loss_shown_source;
  bool stall_measured = false;
  double stall_seconds = 0.0, back_within_seconds = 0.0;
  Comeback client_back, bot_back;
};

// Blocks for about repeats x (idle + 2 s), 12 s for the leavers and, with a
// pid, the stall and the wait after it.
Result<PlayerFigures> measure_players(const PlayerFiguresOptions& options);

double median_of(std::vector<double> v);
double max_of(const std::vector<double>& v);

std::string to_string(const PlayerFigures& figures);

}  // namespace zk
