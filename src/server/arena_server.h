// The game server's systems: who is connected and who plays, their inputs in,
// their tanks in the arena. One frame of the server's app is one tick.
//
//   ServerSocket       the game's ends of the socket thread's channels
//   ServerOutput       where the server's lines go (standard output by default)
//   ArenaTick          the tick being run, from 1
//   ArenaServerPlugin  the systems below, on an app that already has the
//                      physics, tank and weapons plugins (server environment)
//
//   server_receive     pre-update: transport events and messages; answers Connect
//                      with ConnectAck, SpawnEntity(Tank) and an announcement;
//                      a join echoing its token spawns the player's tank
//   apply_player_inputs  pre-update: each player's input for this tick onto its tank
//   send_snapshots     last: each player's view of the arena, every second tick
#pragma once

#include "base/channel.h"
#include "engine/fwd.h"
#include "engine/schedule.h"
#include "replication/snapshot_state.h"
#include "server/players.h"
#include "transport/log_limiter.h"
#include "transport/packet.h"
#include "transport/waker.h"
#include "transport/wire.h"

#include <csignal>
#include <functional>
#include <glm/vec2.hpp>
#include <memory>
#include <optional>
#include <string>

namespace zk {

struct ServerSocket {
  Sender<OutgoingPacket> packets;
  Receiver<TransportEvent> events;
  std::shared_ptr<Waker> waker;
  // What the game handed the transport, its headers counted (not resends or
  // keep-alives, which the transport adds): for the status line.
  mutable uint64_t bytes_sent = 0;
  void send(const SocketAddress& to, std::vector<uint8_t> payload, Delivery delivery) const;
  void send(const SocketAddress& to, std::vector<uint8_t> payload, Delivery delivery, Ordering ordering) const;
  // The address echoed its token: the transport may send it more than three
  // times what it sent. Queued with the packets, so it precedes the snapshots.
  void validate(const SocketAddress& address) const;
};

struct ServerOutput {
  std::function<void(const std::string&)> print;
};

struct ArenaTick {
  uint32_t tick = 0;
};

// Net ids of the arena's replicated entities, never reused within its life,
// and only as many as a snapshot can name (sendable_net_ids). An arena that
// has given them all (months at full fire) refuses new players and leaves new
// bullets out of the snapshots rather than stop.
struct NetIds {
  uint32_t next = 1;
  bool exhausted_told = false;  // the server's line about it, once
  std::optional<uint32_t> take() {
    if (next >= sendable_net_ids) return std::nullopt;
    return next++;
  }
};

// Snapshots go out every second tick: 30 a second at 60 ticks.
inline constexpr uint32_t ticks_per_snapshot = 2;

// A snapshot fits one datagram of 1200 bytes with the transport's header
// (unreliable: the base header alone) and the Snapshot message's own fields;
// a player told the tanks' controls has that much less for the body.
inline constexpr size_t snapshot_datagram_size = 1200;
constexpr size_t snapshot_body_budget(size_t controls = 0) {
  return snapshot_datagram_size - wire::base_size - snapshot_message_overhead(controls);
}

// Ticks a second, for the snapshots' prediction.
inline constexpr double server_tick_rate = 60.0;

// What the server offers in its announcement.
inline constexpr uint32_t server_features = arena_feature_snapshots | arena_feature_inputs | arena_feature_controls |
                                           arena_feature_layout | arena_feature_game | arena_feature_compact_inputs;
// The tanks whose controls a player who asked for them is sent: those near
// enough to meet its tank before the next few snapshots.
inline constexpr float controls_range = 600.0f;  // pixels, centre to centre

// The server's systems, for other plugins' ordering.
struct ServerSet {
  static constexpr SystemSet receive{"server receive"};  // messages in, players joined and left
  static constexpr SystemSet inputs{"player inputs"};    // this tick's inputs onto the tanks
  static constexpr SystemSet snapshots{"snapshots"};     // each player's view out (Last)
};

// Transport settings of the server: clients that fall silent for 2 s are
// forgotten; a heartbeat every half second keeps quiet clients connected.
TransportSettings server_transport_settings();

// A free place for a new tank: inside the walls, clear of obstacles and other
// tanks (destroyed ones aside), within one screen of the others (the arena's
// centre when there are none).
glm::vec2 free_spawn_point(World& world);

// A new player of that number in the arena: its tank spawned (by commands, at
// a free spawn point) with that net id, named "Player N". What it joined with
// (address, key, features, snapshots) is the caller's to fill.
Player new_player(World& world, uint8_t number, uint32_t net_id);

// Ends the arena once `*flag` is set (by a signal handler): every player is told
// the server is closing, then the app exits.
void add_stop_on_flag(App& app, const volatile std::sig_atomic_t* flag);

// Tells every player the arena ends (a farewell, reliable and once more
// unreliable, for the datagram that may be lost).
void say_farewell_to_all(World& world, const std::string& text);

// What this server announces (server_features, or fewer for an operator who
// wants a server of before them).
struct OfferedFeatures {
  uint32_t features = server_features;
};

// How often the server prints its status line (players, tick cost, traffic):
// a resource, which tests may shorten.
struct StatusPeriod {
  Clock::duration every = std::chrono::seconds(10);
};

struct ArenaServerPlugin {
  ServerSocket socket;
  ServerOutput output;
  uint32_t features = server_features;
  void build(App& app);
};

}  // namespace zk
