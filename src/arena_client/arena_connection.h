// The joined client's link to the server's arena: the session (session.h),
// the snapshots received and the clock they tell, and the systems that read
// the server (arena_receive.cpp). Private to the arena client's files.
#pragma once

#include "arena_client/interpolation.h"
#include "arena_client/session.h"
#include "engine/fwd.h"
#include "replication/snapshot_codec.h"

#include <functional>
#include <memory>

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
  // Builds the local arena's tanks again when the player leaves the server's.
  std::function<void(World&)> spawn_local;

  static ArenaSession::Options session_options();
};

// The round trip the client goes by, in milliseconds: the transport's, or the
// handshake's while the transport has timed nothing.
double round_trip_ms(World& world, const ArenaConnection& connection);

// The systems of ArenaClientSet::receive.
void add_arena_receive(App& app);

}  // namespace zk
