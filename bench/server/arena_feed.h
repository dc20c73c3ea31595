// A game server app fed through its channels, no socket: players connect and
// join as real clients would (Connect, the announced token, Join), then send
// an input a tick; what the server sends each player is counted by the byte.
#pragma once

#include "messages/messages.h"

#include "engine/app.h"
#include "server/server_app.h"

#include <cstdint>
#include <vector>

namespace zk::bench {

class ArenaFeed {
 public:
  ArenaFeed();
  // Connects and joins `n` players, from 10.0.0.1:4000 upward, each taking up
  // `features` of the announcement taken up (0: as a client before them). With
  // compact inputs, each player sends every second tick the last four, as
  // the client does; else one message a tick.
  void join(size_t n, uint32_t features = 0);
  // One tick: each player's input for it (moving by the bots' pattern, firing
  // as it says, with the trigger held on every tick, or never, or standing
  // still), then the server's update. Returns the update's seconds.
  double tick(bool moving, bool firing = true, bool trigger_held = false);

  struct Traffic {
    uint64_t datagrams = 0;
    uint64_t bytes = 0;  // UDP payloads with the transport's header
  };
  // What the last tick sent to, and received from, player i.
  const Traffic& down(size_t i) const { return down_[i]; }
  const Traffic& up(size_t i) const { return up_[i]; }
  // The last snapshot body each player got (empty when none this tick).
  const std::vector<uint8_t>& last_body(size_t i) const { return bodies_[i]; }
  uint32_t last_snapshot_tick(size_t i) const { return snapshot_ticks_[i]; }
  // Sets what player i says it holds (sent with its next input).
  void set_ack(size_t i, uint32_t sequence) { acks_[i] = sequence; }
  // Player i's inputs stop reaching the server (a dead link) or start again.
  void set_link(size_t i, bool up) { link_up_[i] = up; }
  App& app() { return app_; }
  size_t players() const { return addresses_.size(); }

 private:
  void drain();
  void deliver(size_t i, std::vector<uint8_t> payload);

  App app_;
  Sender<TransportEvent> events_;
  Receiver<OutgoingPacket> packets_;
  std::vector<SocketAddress> addresses_;
  std::vector<uint64_t> tokens_;
  std::vector<Traffic> down_, up_;
  std::vector<std::vector<uint8_t>> bodies_;
  std::vector<uint32_t> snapshot_ticks_, acks_;
  std::vector<bool> link_up_;
  // Each player's newest frames, newest first, for compact inputs.
  std::vector<std::vector<InputFrame>> recent_;
  uint32_t features_ = 0;
  uint32_t tick_ = 0;
};

// UDP over IPv4 adds this to each datagram on the wire.
inline constexpr size_t udp_ipv4_overhead = 28;

}  // namespace zk::bench
