// The joined client's link to the server's arena: the session (session.h),
// the snapshots received and the clock they tell, and the systems that read
// the server (arena_receive.cpp). Private to the arena client's files.
#pragma once

#include "arena_client/interpolation.h"
#include "arena_client/session.h"
#include "engine/fwd.h"
#include "networking/arena_stats.h"
#include "replication/snapshot_codec.h"
#include "transport/address.h"

#include <functional>
#include <memory>
#include <optional>

namespace zk {

struct ArenaConnection {
  ArenaSession session{session_options()};
  uint64_t attempt = 0;  // of ConnectedServer's, that this session is of
  std::unique_ptr<SnapshotReceiver> receiver;
  std::unique_ptr<InterpolationBuffer> buffer;
  SnapshotClock clock;
  Instant last_snapshot_at{};
  uint32_t acked_sequence = 0;
  uint8_t player = 0;
  // The server joined, while joined: where to come back to when the link goes.
  std::optional<SocketAddress> joined_server;
  // The key of GameRules::resume and the server that gave it: kept across a
  // lost connection (ArenaGame goes with the arena), so that the next join to
  // that server takes the player's tank and score back. A farewell ends it.
  uint64_t resume_key = 0;
  std::optional<SocketAddress> resume_server;
  // A joined client whose connection timed out (no farewell) presses Connect
  // again by itself to the same server for `reconnect_for`; `attempt` is the
  // one it pressed last (another is the player's), `dropped` the transport's
  // count then (a change says the transport, not the player, ended it).
  struct Reconnect {
    SocketAddress server;
    Instant since{};
    uint64_t attempt = 0;
    uint64_t dropped = 0;
  };
  std::optional<Reconnect> reconnect;
  ArenaStats::Link link = ArenaStats::Link::steady;
  uint64_t dropped_seen = 0;  // ConnectedServer::dropped() at the last frame
  // Builds the local arena's tanks again when the player leaves the server's.
  std::function<void(World&)> spawn_local;

  static ArenaSession::Options session_options();
  // How long a lost connection is tried again before the client gives up.
  static constexpr auto reconnect_for = std::chrono::seconds(10);
};

// The round trip the client goes by, in milliseconds: the transport's, or the
// handshake's while the transport has timed nothing.
double round_trip_ms(World& world, const ArenaConnection& connection);

// The systems of ArenaClientSet::receive.
void add_arena_receive(App& app);

}  // namespace zk
