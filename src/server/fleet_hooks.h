// What the arena tells the world outside its players: the fleet manager's SDK
// (when it runs under one) and the server-information responder.
//
//   FleetHooks hooks{.board = board, .link = &link, .shutdown_when_empty = 60s, .stop = &flag};
//   add_fleet_hooks(app, hooks);
//
// One system, every tick after the players are read in (post-update): the
// first tick says Ready; every 120th tick (2 s) a health ping, so a tick that
// hangs stops the pings and the fleet replaces the process; players who joined
// or left since the last tick go to the SDK's players list and the count to
// the responder; an allocated arena that stayed empty for `shutdown_when_empty`
// asks the SDK for Shutdown and sets `*stop`, which ends the arena as SIGTERM
// does. Without a link only the count is kept.
#pragma once

#include "engine/fwd.h"

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>

namespace zk {

class FleetLink;
class ServerInfoBoard;

struct FleetHooks {
  std::shared_ptr<ServerInfoBoard> board;  // may be null
  FleetLink* link = nullptr;               // may be null; outlives the app
  std::optional<std::chrono::seconds> shutdown_when_empty;
  volatile std::sig_atomic_t* stop = nullptr;
};

// Ticks between health pings: 2 s at the server's 60 Hz.
inline constexpr uint32_t ticks_per_health_ping = 120;

void add_fleet_hooks(App& app, FleetHooks hooks);

}  // namespace zk
