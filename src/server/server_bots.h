// Server-side players: `zarnok-server --bots N` adds N of them, named "Bot 1"
// and on, so that a newcomer has someone to fight at once. Each is a player
// like the others (a number, a tank from the same spawn path, a score, a
// place in the capacity) with no address: it is never sent anything. A bot
// wanders the arena, backs out when it is stuck, aims at the nearest living
// opponent and fires when its gun points at it with no obstacle between.
#pragma once

#include "engine/fwd.h"
#include "server/players.h"

#include <cstddef>
#include <cstdint>

namespace zk {

// Room for one player at least.
inline constexpr size_t max_server_bots = arena_capacity - 1;

// On an app assembled as a server (assemble_server): one bot joins a tick
// until there are `count`, or the arena is full.
struct ServerBotsPlugin {
  size_t count = 0;
  uint32_t seed = 1;  // their wandering
  void build(App& app);
};

}  // namespace zk
