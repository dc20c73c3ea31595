// What the client knows of the shared arena it joined, for the F3 overlay and
// the figures tool: the arena client writes it every frame, others only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zk {

struct ArenaStats {
  // Of a joined client's connection that timed out without a farewell: the
  // client connecting again by itself, or having given up.
  enum class Link : uint8_t { steady, reconnecting, gave_up };

  bool joined = false;
  Link link = Link::steady;
  // The server's words when it ended this player's part in the arena (or
  // refused it), kept until the next Connect; empty when it said none.
  std::string farewell;
  uint8_t player = 0;
  size_t players = 0;          // tanks in the newest snapshot
  double snapshot_rate = 0.0;  // snapshots received in the last second
  double interpolation_delay_ms = 0.0;
  double corrections_per_second = 0.0;  // server corrections of the own tank, last second
  float largest_correction = 0.0f;      // pixels, in the last second
  // The player's own shots so far: matched with the server's bullet, drawn
  // from snapshots as well (the server's came where none fired here was
  // near), and fired here but never by the server (taken back).
  uint64_t own_shots_matched = 0;
  uint64_t own_shots_unmatched = 0;
  uint64_t own_shots_taken_back = 0;
  // Snapshot bodies that did not decode (a baseline no longer held, or
  // malformed): each is one the client went without.
  uint64_t undecoded_snapshots = 0;
  // Decoded states whose digest is not the server's: the two ends have parted
  // (a build that reads snapshots otherwise, or a fault), and the picture is wrong.
  uint64_t mismatched_snapshots = 0;
  // What was lost, in percent over the last 10 s: snapshots missing from the
  // sequence (less the server's thinning while nothing changes), and inputs
  // the server never got in time, as its Scores say; without them (a server
  // that sends none), the transport's resent share of reliable messages.
  double loss_down_percent = 0.0;
  double loss_up_percent = 0.0;
  bool loss_up_from_server = false;
  // This frame's figures.
  double render_tick = 0.0;       // the server tick others are drawn at
  double server_tick = 0.0;       // the server's tick now, as the quickest snapshots tell it
  float frame_correction = 0.0f;  // pixels the own tank's picture moved this frame for corrections
  // The round trip the client goes by: the transport's, or, while it has none
  // (it times only reliable packets, and the server may send none after the
  // join), the time from the last Connect to the ConnectAck.
  double round_trip_ms = 0.0;
};

}  // namespace zk
