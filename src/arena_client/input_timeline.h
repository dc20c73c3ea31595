// The own tank's input timeline: the tick each input is made for, how far
// ahead of the server's clock that is (the lead), and what was sent for each
// tick, for the replays.
//
// Inputs are made for the tick the server will be at when they arrive: the
// round trip past the server's tick as snapshots tell it, and a margin. The
// lead is smoothed, so that the own tank's timeline runs evenly; quicker to
// grow than to shrink, as an input too late is one the server goes without.
// Each late input the server reports adds a tick, once a round trip.
//
//   timeline.steer_lead(rtt_ticks);
//   const double ticks = timeline.advance(fixed_ticks, server_tick + timeline.lead());
//   if (auto inputs = timeline.take(frame, controls, acked)) send(*inputs);
//   timeline.on_report(snapshot.last_input_tick, snapshot.server_tick, now, rtt_ms);
#pragma once

#include "arena_client/prediction.h"
#include "messages/messages.h"
#include "tank/tank_physics.h"
#include "transport/settings.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace zk {

class InputTimeline {
 public:
  static constexpr size_t inputs_per_message = 8;
  // Ticks of sent controls kept for the replays: as many as the history's records.
  static constexpr size_t controls_kept = TankHistory::capacity;
  // Inputs are made this many ticks beyond the round trip, so that jitter
  // and a lost packet (its inputs come with the next) do not make them late.
  static constexpr double input_margin_ticks = 3.0;
  // Up to a whole round trip of late ticks, for a route whose round trip is not known.
  static constexpr double max_late_ticks = 30.0;
  // Further behind the clock than this, the timeline jumps; this far off, it
  // runs a tick more or less in one frame.
  static constexpr double jump_ticks = 6.0;
  static constexpr double nudge_ticks = 1.5;

  // The lead follows the round trip (in ticks) and the late inputs heard of.
  void steer_lead(double rtt_ticks);
  // How far the timeline moves on this frame, in whole ticks: the engine's
  // fixed ticks of the frame (`frame_ticks`), a tick more or less when the
  // clock's `wanted` tick is a tick and a half away, or a jump to it after a
  // hitch. The own tank is driven exactly that far, and the timeline stands
  // on whole ticks, as the server's does.
  double advance(uint32_t frame_ticks, double wanted);
  // The Inputs message for the ticks this frame's move finished, each with
  // `frame` (and `controls` kept for it); none when it finished none.
  std::optional<Inputs> take(const InputFrame& frame, const TankControls& controls, uint32_t acked_sequence);
  // A snapshot's word: the newest input the server applied, at its tick.
  void on_report(uint32_t last_input_tick, uint32_t server_tick, Instant now, double rtt_ms);

  // What was sent for `tick`, while it is kept.
  std::optional<TankControls> controls_for(uint32_t tick) const;

  double input_tick() const { return input_tick_; }
  uint32_t last_input_tick() const { return last_input_tick_; }
  double lead() const { return lead_; }
  double late() const { return late_; }
  // Starts over at the join: nothing sent yet.
  void restart() {
    input_tick_ = 0.0;
    last_input_tick_ = 0;
  }

 private:
  double input_tick_ = 0.0;
  uint32_t last_input_tick_ = 0;
  double lead_ = 0.0;
  double late_ = 0.0;
  Instant late_heard_until_{};
  std::deque<InputFrame> recent_;
  std::deque<std::pair<uint32_t, TankControls>> sent_controls_;  // by tick, ascending
};

}  // namespace zk
