/*
 * Moves a Player between connected, lost and gone, and tells the clients about each change. A
 * transport timeout takes the player out of its peer and files it in the lost list with a deadline
 * tick. From there either a join with its resume key claims it, or the expiry system despawns its
 * tank and announces that it left. Roster news goes out reliably in order, while scores go
 * unreliably once a period. The Players resource is the state shared throughout, so a player must
 * be stored there before its arrival is announced.
 */
#include "server/roster.h"

#include "server/combat.h"

#include "engine/app.h"
#include "engine/commands.h"
#include "messages/player_name.h"
#include "replication/registry.h"
#include "server/arena_server.h"
#include "tank/tank_physics.h"
#include "weapons/gun.h"

#include <fmt/format.h>

#include <algorithm>

namespace zk {
namespace {

// PlayerInfo travels on a stream of its own, in order: a "left" must not
// overtake the "joined" before it (a reliable message lost once comes later).
constexpr uint8_t roster_stream = 1;

void print(World& world, const std::string& line) { world.resource<ServerOutput>().print(line); }

// Players without this feature still appear in the roster and the scores, but are sent neither.
bool plays_the_game(const Player& p) { return (p.features & arena_feature_game) != 0; }

void send_info(World& world, const SocketAddress& to, const PlayerInfo& info) {
  world.resource<ServerSocket>().send(to, encode(ServerMessage(info)), Delivery::reliable,
                                      Ordering::ordered(roster_stream));
}

// To every game player at an address but the one the news is about.
void tell_others(World& world, const PlayerInfo& info) {
  for (const auto& [address, peer] : world.resource<Players>().peers())
    if (peer.player && plays_the_game(*peer.player) && peer.player->number != info.player)
      send_info(world, address, info);
}

// The four-iterator std::equal also compares lengths, so "Ann" does not match "Ann 2". Bytes
// outside A-Z must match exactly.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The first `chars` code points of valid UTF-8.
std::string_view first_chars(std::string_view s, size_t chars) {
  // Counts lead bytes and stops at the one after the last wanted: for "né2" and 2 chars, the loop
  // breaks at the '2' with i = 3, keeping both bytes of "é". A shorter string comes back whole.
  size_t i = 0;
  for (size_t n = 0; i < s.size(); ++i) {
    if ((uint8_t(s[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    if (n++ == chars) break;
  }
  return s.substr(0, i);
}

// Resets the stored input so that a tank without a client does not go on driving or firing on the
// last one received. Entities lacking the component are skipped.
void release_controls(World& world, Player& p) {
  if (TankControls* c = world.pool<TankControls>().get(p.tank)) *c = {};
  for (Entity gun : p.guns)
    if (GunTrigger* t = world.pool<GunTrigger>().get(gun)) *t = {};
  p.buttons = 0;
}

// The expired players are no longer peers, so on_player_left needs only the number to tell those
// who remain. The tank may already be gone, hence the validity check.
void expire_lost_players(World& world) {
  const uint32_t tick = world.resource<ArenaTick>().tick;
  for (LostPlayer& l : world.resource<Players>().expire_lost(tick)) {
    if (world.valid(l.player.tank)) world.commands().despawn_recursive(l.player.tank);
    print(world, fmt::format("Player {} left ({}): timed out", l.player.number, l.address));
    on_player_left(world, l.player.number);
  }
}

void send_scores(World& world) {
  if (world.resource<ArenaTick>().tick % scores_period_ticks != 0) return;
  const Players& players = world.resource<Players>();
  std::vector<Score> scores;
  // One list serves all receivers; only the input figures in front of it differ. Bots have no
  // connection to measure and report a ping of 0.
  players.for_each_player([&](const Player& p) {
    scores.push_back({p.number, p.kills, p.deaths, p.bot ? uint16_t(0) : p.ping.ping_ms()});
  });
  std::sort(scores.begin(), scores.end(), [](const Score& a, const Score& b) { return a.player < b.player; });
  const ServerSocket& socket = world.resource<ServerSocket>();
  for (const auto& [address, peer] : players.peers()) {
    if (!peer.player || !plays_the_game(*peer.player)) continue;
    // Taken from the receiving player: each client learns how its own inputs fared.
    const InputBuffer& in = peer.player->inputs;
    // A lost message is not worth resending, as the next period brings complete scores again.
    socket.send(address, encode(ServerMessage(Scores{in.applied(), in.missing(), scores})), Delivery::unreliable);
  }
}

}  // namespace

// Call it before the player itself is in `players`, or its own name counts as taken. With "ann"
// and "Ann 2" present, "Ann" becomes "Ann 3".
std::string unique_player_name(const Players& players, std::string_view clean, uint8_t number) {
  const std::string base = clean.empty() ? default_player_name(number) : std::string(clean);
  auto taken = [&](std::string_view name) {
    bool found = false;
    players.for_each_player([&](const Player& p) { found = found || same_name(p.name, name); });
    return found;
  };
  if (!taken(base)) return base;
  // At most 64 players take names, so one of the first 65 suffixes is free.
  for (unsigned n = 2;; ++n) {
    const std::string suffix = fmt::format(" {}", n);
    // The suffix is ASCII, so its byte size is also its character count. Trailing spaces are then
    // dropped, so a cut after a space does not leave two before the number.
    std::string stem(first_chars(base, max_player_name_chars - suffix.size()));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    const std::string name = stem + suffix;
    if (!taken(name)) return name;
  }
}

// A null address (a bot) skips straight to the announcement. A joiner that does not play the game
// is sent nothing here, yet the others still hear of it.
void on_player_joined(World& world, const SocketAddress* address, const Player& player, Arrival arrival) {
  Players& players = world.resource<Players>();
  if (address && plays_the_game(player)) {
    // GameRules (with the resume key) first: every way a player arrives at an
    // address (a join, a comeback, a move) passes through here, and each needs
    // the rules before its first snapshot.
    send_game_rules(world, *address, player);
    std::vector<PlayerInfo> present;
    players.for_each_player([&](const Player& p) {
      present.push_back({p.number, PlayerInfo::Event::present, p.name});
    });
    // Sorted by number, so the order sent does not depend on how Players stores them.
    std::sort(present.begin(), present.end(), [](const auto& x, const auto& y) { return x.player < y.player; });
    for (const PlayerInfo& info : present) send_info(world, *address, info);
    for (const LostPlayer& l : players.lost())
      send_info(world, *address, {l.player.number, PlayerInfo::Event::lost, l.player.name});
  }
  if (arrival == Arrival::moved) return;  // nothing changed for the others
  tell_others(world, {player.number, arrival == Arrival::back ? PlayerInfo::Event::back : PlayerInfo::Event::joined,
                      player.name});
}

void on_player_left(World& world, uint8_t number) { tell_others(world, {number, PlayerInfo::Event::left, {}}); }

// False means nothing was changed, and the caller still has the leaving to handle.
bool keep_lost_player(World& world, const SocketAddress& address) {
  Players& players = world.resource<Players>();
  Peer* peer = players.find(address);
  if (!peer || !peer->player || !plays_the_game(*peer->player)) return false;
  // The player is moved out of its peer here; `peer` must not be used from now on. It also keeps
  // the lost address out of the announcement below.
  std::optional<Player> player = players.forget(address);
  release_controls(world, *player);
  const uint32_t grace = world.resource<LostPlayerGrace>().ticks;
  // Built before the player is moved into the lost list, since it needs the name.
  const PlayerInfo info{player->number, PlayerInfo::Event::lost, player->name};
  print(world, fmt::format("Player {} lost its connection ({}): kept for {} s", player->number, address,
                           grace / uint32_t(server_tick_rate)));
  // The deadline is an absolute tick: lost at tick 1000 with the default grace of 1800, it is
  // 2800.
  players.keep_lost(std::move(*player), address, world.resource<ArenaTick>().tick + grace);
  tell_others(world, info);
  return true;
}

namespace {

// The same player on a new connection: what it held and sent starts again.
void start_connection(World& world, Player& p, uint32_t features) {
  p.features = features;
  p.inputs.restart();
  p.buttons = 0;
  p.acked_snapshot = 0;
  p.quiet_snapshots = 0;
  p.ping = PingMeter{};
  p.snapshots = std::make_unique<SnapshotSender>(world.resource<ReplicationRegistry>());
}

}  // namespace

// On false neither the peer nor the kept player has been altered, so the join can be treated as a
// new one.
bool resume_player(World& world, const SocketAddress& from, Peer& peer, const Join& join) {
  const uint32_t features = join.features & world.resource<OfferedFeatures>().features;
  // A key of 0 stands for no key and never matches a player.
  if (!(features & arena_feature_game) || join.resume == 0) return false;
  Players& players = world.resource<Players>();
  if (peer.player) {
    // Its own address: a client that connected again before the server timed
    // it out (a stall of the server, say) holds nothing of what it was sent.
    if (!peer.reconnected || join.resume != peer.player->resume_key) return false;
    // Cleared so that one reconnection allows one resume; repeating the same join fails the check
    // above.
    peer.reconnected = false;
    start_connection(world, *peer.player, features);
    print(world, fmt::format("Player {} came back from {}", peer.player->number, from));
    on_player_joined(world, &from, *peer.player, Arrival::moved);
    return true;
  }
  std::optional<Players::Claimed> claimed = players.claim(join.resume);
  if (!claimed) return false;
  start_connection(world, claimed->player, features);
  peer.player = std::move(claimed->player);
  players.mark_joined();
  print(world, fmt::format("Player {} came back from {}", peer.player->number, from));
  // The others saw "lost" only if the player was in the lost list, so only then do they need
  // "back". The peer must own the player by now, as the roster sent is read from Players.
  on_player_joined(world, &from, *peer.player, claimed->was_lost ? Arrival::back : Arrival::moved);
  return true;
}

void RosterPlugin::build(App& app) {
  app.insert_resource(LostPlayerGrace{});
  // The bots plugin orders its own system after this one by this name, so the two strings must
  // stay equal.
  app.add_system(Stage::pre_update, "expire_lost_players", expire_lost_players)
      .after(ServerSet::receive)
      .before(ServerSet::inputs)
      .reads<ArenaTick, LostPlayerGrace>()
      .writes<Players, ServerOutput>();
  app.add_system(Stage::last, "send_scores", send_scores)
      .after(ServerSet::snapshots)
      .reads<ArenaTick, ServerSocket, Players>();
}

}  // namespace zk
