// Who plays, as the players are told it: names made unique, the roster's
// changes (PlayerInfo), the scoreboard (Scores), and a player whose
// connection was lost kept for a while and given back to the client that
// comes back with its resume key.
//
//   unique_player_name(players, clean, n)  "Ann", then "Ann 2"; "" -> "Player n"
//   on_player_joined(world, address, p)    after a join (or a bot, or a player
//                                          back): what the joiner and the others are told
//   keep_lost_player(world, address)       on a transport timeout: kept, or not a game player
//   resume_player(world, from, peer, join) a join that brings a kept player back
//   RosterPlugin                           the kept players' expiry and the scores
#pragma once

#include "engine/fwd.h"
#include "messages/messages.h"
#include "server/players.h"

#include <string>
#include <string_view>

namespace zk {

// How long a lost player is kept, in ticks: a resource tests may shorten.
struct LostPlayerGrace {
  uint32_t ticks = 30 * 60;  // 30 s
};

// Scores go out every this many ticks: once a second.
inline constexpr uint32_t scores_period_ticks = 60;

// `clean` (already through clean_player_name) made unique among the players,
// or "Player N" when it is empty. A taken name gets " 2", " 3", ... after it,
// shortened first so that the result is still a name a client accepts.
// Names compare without regard to ASCII case: "ann" and "Ann" look alike.
std::string unique_player_name(const Players& players, std::string_view clean, uint8_t number);

// How a player came to be at its address.
enum class Arrival {
  joined,  // new in the arena (a bot too)
  back,    // kept after its connection was lost, now back
  moved,   // still joined at another address, which is forgotten
};

// A player has just joined, come back, moved or (a bot) been added: a joiner
// that took up the game is told every player present, itself included; the
// other game players are told it joined (or is back). `address`: the
// joiner's, none for a bot.
void on_player_joined(World& world, const SocketAddress* address, const Player& player, Arrival arrival);
// A player is gone for good: the game players are told.
void on_player_left(World& world, uint8_t number);

// On a transport timeout: a game player is kept for LostPlayerGrace, its tank
// undriven in the arena; true when it was. Anyone else leaves as before.
bool keep_lost_player(World& world, const SocketAddress& address);

// A join whose resume key names a player the server keeps, or one still
// joined elsewhere: that player is this peer's now. Or the key of the
// player joined at this very address, after a Connect again (its client
// started over while the server still had it): its snapshots start again.
// True when it was either.
bool resume_player(World& world, const SocketAddress& from, Peer& peer, const Join& join);

struct RosterPlugin {
  void build(App& app);
};

}  // namespace zk
