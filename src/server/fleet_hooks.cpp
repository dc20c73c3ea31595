/*
 * Compares the players connected now with those of the last run, and passes the difference to the
 * fleet link and the count to the board. What has to last between ticks sits in one resource,
 * which add_fleet_hooks stores before it registers the system. The list and the board are kept up
 * with or without a link; the ready call, the pings and the countdown to shutdown come after that
 * and need one.
 */
#include "server/fleet_hooks.h"

#include "discovery/info_responder.h"
#include "engine/app.h"
#include "engine/world.h"
#include "fleet/fleet_link.h"
#include "server/arena_server.h"
#include "server/players.h"
#include "server/server_app.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zk {
namespace {

struct FleetHookState {
  FleetHooks hooks;
  bool ready_said = false;
  std::vector<std::string> players;  // "number@address", as last told
  uint32_t empty_ticks = 0;
  bool shutting_down = false;
};

void fleet_hooks_system(World& world) {
  auto& s = world.resource<FleetHookState>();
  const uint32_t tick = world.resource<ArenaTick>().tick;
  FleetLink* link = s.hooks.link;

  // Built from the peers alone, so a player kept after a lost connection counts as gone here, and
  // bots never appear.
  std::vector<std::string> now;
  for (const auto& [address, peer] : world.resource<Players>().peers())
    if (peer.player) now.push_back(fmt::format("{}@{}", peer.player->number, address));
  // The peers come in no fixed order: sorting makes equal lists compare equal, and the binary
  // searches below need it.
  std::sort(now.begin(), now.end());
  if (now != s.players) {
    if (link) {
      for (const auto& p : s.players)
        if (!std::binary_search(now.begin(), now.end(), p)) link->player_left(p);
      for (const auto& p : now)
        if (!std::binary_search(s.players.begin(), s.players.end(), p)) link->player_joined(p);
    }
    s.players = std::move(now);
  }
  if (s.hooks.board) s.hooks.board->set_players(uint8_t(std::min<size_t>(s.players.size(), 255)));
  if (!link) return;

  if (!s.ready_said) {
    link->ready();
    s.ready_said = true;
  }
  if (tick % ticks_per_health_ping == 0) link->health();

  // Empty while Ready is what a fleet's buffer is for; empty once allocated
  // means the match is over (or never came).
  if (!s.hooks.shutdown_when_empty || s.shutting_down) return;
  s.empty_ticks = s.players.empty() && link->allocated() ? s.empty_ticks + 1 : 0;
  // 60 s at 60 ticks a second is 3600 empty ticks in a row; 0 s still takes one.
  const auto limit = uint32_t(s.hooks.shutdown_when_empty->count() * int64_t(server_tick_hz));
  if (s.empty_ticks < std::max<uint32_t>(limit, 1)) return;
  // Makes the check above return from now on, so shutdown is asked once while the pings go on.
  s.shutting_down = true;
  world.resource<ServerOutput>().print(fmt::format("Allocated arena empty for {} s: asking the fleet to shut it down",
                                                   s.hooks.shutdown_when_empty->count()));
  link->shutdown();
  if (s.hooks.stop) *s.hooks.stop = 1;
}

}  // namespace

void add_fleet_hooks(App& app, FleetHooks hooks) {
  FleetHookState state;
  state.hooks = std::move(hooks);
  app.insert_resource(std::move(state));
  app.add_system(Stage::post_update, "fleet_hooks", fleet_hooks_system)
      .reads<Players, ArenaTick>()
      .writes<FleetHookState, ServerOutput>();
}

}  // namespace zk
