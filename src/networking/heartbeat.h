// The game's heartbeat: while connected, an unreliable Heartbeat message every
// 0.5 s, so the server knows we are still here.
//
//   ClientHeartbeatPlugin   inserts HeartbeatTimer, adds client_heartbeat (update)
//   client_heartbeat        advances the timer only while connected
#pragma once

#include "engine/app.h"
#include "engine/time.h"

namespace zk {

inline constexpr float heartbeat_period_seconds = 0.5f;

struct HeartbeatTimer {
  Timer timer{heartbeat_period_seconds, TimerMode::repeating};
};

// Reads: Time, ConnectedServer. Writes: HeartbeatTimer, NetworkPacket events.
// At most one heartbeat per frame however many periods it spanned; the timer
// keeps the remainder and is never reset, not even by a new connection.
void client_heartbeat(World& world);

struct ClientHeartbeatPlugin {
  void build(App& app);
};

}  // namespace zk
