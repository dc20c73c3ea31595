// The server's half of the game (feature bit 4): the rules of combat run for
// every player (combat/plugin.h); here what only the server knows of them.
//
//   ServerGamePlugin   the arena's walls at start-up; destroyed tanks back at
//                      a free spawn point; kills and deaths counted by player,
//                      printed (`{killer} destroyed {victim}`, `{victim} was
//                      destroyed by its own bullet`, `{name} respawned`) and
//                      sent as Kill to every player who took up the game
//   send_game_rules    the rules to a player whose join counted
#pragma once

#include "engine/fwd.h"
#include "messages/messages.h"
#include "server/players.h"
#include "transport/address.h"

namespace zk {

// The rules as a player is told them, with the key it comes back with.
GameRules game_rules_for(const Player& player);

// Reliable, to a player who took up arena_feature_game (and was offered it):
// before its first snapshot, since the socket keeps the order. Nothing to
// any other.
void send_game_rules(World& world, const SocketAddress& to, const Player& player);

// Reliable, to every player who took up arena_feature_game.
void send_to_game_players(World& world, const ServerMessage& message);

struct ServerGamePlugin {
  void build(App& app) const;
};

}  // namespace zk
