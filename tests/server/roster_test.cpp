// Who plays, as the game's players are told it, headless: names from the
// join through the real decode path, the roster's changes, the scoreboard,
// inputs that stop, and a lost player kept and given back to its key.
#include "server/roster.h"
#include "messages/player_name.h"
#include "server/server_feed.h"
#include "tank/tank_physics.h"
#include "weapons/gun.h"
#include "weapons/turret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace zk {
namespace {

using test::ServerFeed;
using Event = PlayerInfo::Event;

constexpr uint32_t game_features = server_features | arena_feature_game;

void ticks(ServerFeed& feed, int n) {
  for (int i = 0; i < n; ++i) feed.tick();
}

// A peer that connects and joins taking up the game, with that name and key.
size_t join_game(ServerFeed& feed, const std::string& name, uint64_t resume = 0) {
  const size_t i = feed.connect();
  feed.join_as(i, Join{feed.peer(i).token, arena_protocol_version, arena_feature_game, 0, resume, name});
  return i;
}

Player& player_of(ServerFeed& feed, uint8_t number) {
  Player* p = feed.world().resource<Players>().by_number(number);
  EXPECT_NE(p, nullptr) << "no player " << int(number);
  static Player none;
  return p ? *p : none;
}

// Names as a hostile or careless client sends them, in join order: the
// server keeps what is a name (trimmed), makes a taken one unique (ASCII case
// aside), and names everyone else "Player N"; what every game player is told
// is exactly that, and a name a client accepts.
TEST(ServerRoster, NamesFromTheJoinAreCleanedAndMadeUnique) {
  struct Case {
    const char* what;
    std::string sent;
    std::string kept;
  } cases[] = {
      {"a name", "Ann", "Ann"},
      {"the same, padded", "  Ann  ", "Ann 2"},
      {"the same, another case", "ANN", "ANN 3"},
      {"none", "", "Player 5"},
      {"an escape sequence", "\x1b[31mX", "Player 6"},
      {"4 KB", std::string(4096, 'x'), "Player 7"},
      {"a bidirectional override", "a\u202Eb", "Player 8"},
      {"invalid UTF-8", "\xff\xfe\x41", "Player 9"},
      {"a NUL inside", std::string("An\0n", 4), "Player 10"},
      {"sixteen characters", "Sixteen letters!", "Sixteen letters!"},
      {"the same sixteen", "Sixteen letters!", "Sixteen letter 2"},
      {"non-ASCII, taken", "Zoë Ωmega", "Zoë Ωmega"},
      {"non-ASCII again", "Zoë Ωmega", "Zoë Ωmega 2"},
      {"one player's default", "Player 5", "Player 5 2"},
  };
  ServerFeed feed(game_features);
  // Player 1 takes up nothing: named "Player 1", told nothing; the cases are 2 on.
  const size_t watcher = feed.join();
  for (const Case& c : cases) join_game(feed, c.sent);
  ticks(feed, 2);
  EXPECT_TRUE(feed.peer(watcher).game.empty()) << "a player outside the game is sent none of its messages";
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const uint8_t number = uint8_t(i + 2);
    EXPECT_EQ(player_of(feed, number).name, cases[i].kept);
    EXPECT_EQ(clean_player_name(cases[i].kept), cases[i].kept) << "what a client accepts as it is";
    // The first game player heard of each as it joined.
    const auto told = feed.peer(1).all<PlayerInfo>();
    const auto it = std::find_if(told.begin(), told.end(), [&](const PlayerInfo& p) { return p.player == number; });
    ASSERT_NE(it, told.end());
    EXPECT_EQ(it->name, cases[i].kept);
  }
}

TEST(ServerRoster, AHumanNamedLikeABotIsMadeUniqueToo) {
  ServerFeed feed(game_features, 1);
  ticks(feed, 2);
  join_game(feed, "bot 1");
  ticks(feed, 2);
  EXPECT_EQ(player_of(feed, 1).name, "Bot 1");
  EXPECT_EQ(player_of(feed, 2).name, "bot 1 2");
}

// A game player is told everyone present when it joins, itself included, then
// each change: joined, left, lost (kept), left when the keeping ends. A
// player outside the game is listed but told nothing.
TEST(ServerRoster, EveryGamePlayerIsToldWhoIsThereAndEachChange) {
  ServerFeed feed(game_features);
  feed.world().resource<LostPlayerGrace>().ticks = 30;
  const size_t a = join_game(feed, "Ann");
  EXPECT_EQ(feed.peer(a).all<PlayerInfo>(), (std::vector<PlayerInfo>{{1, Event::present, "Ann"}}));
  const size_t b = join_game(feed, "Bo");
  const size_t c = feed.join();
  EXPECT_EQ(
      feed.peer(b).all<PlayerInfo>(),
      (std::vector<PlayerInfo>{{1, Event::present, "Ann"}, {2, Event::present, "Bo"}, {3, Event::joined, "Player 3"}}));
  feed.drop(c, TransportEvent::Kind::disconnect);
  feed.tick();
  feed.drop(b, TransportEvent::Kind::timeout);
  feed.tick();
  EXPECT_TRUE(std::any_of(feed.lines.begin(), feed.lines.end(), [](const std::string& l) {
    return l.rfind("Player 2 lost its connection (10.0.0.2:4000)", 0) == 0;
  }));
  const size_t d = join_game(feed, "Di");
  EXPECT_EQ(
      feed.peer(d).all<PlayerInfo>(),
      (std::vector<PlayerInfo>{
          {1, Event::present, "Ann"}, {2, Event::present, "Bo"}, {3, Event::present, "Di"}, {2, Event::lost, "Bo"}}))
      << "the lost player is still there, and lost; number 3 was free again";
  ticks(feed, 31);
  EXPECT_EQ(feed.peer(a).all<PlayerInfo>(), (std::vector<PlayerInfo>{{1, Event::present, "Ann"},
                                                                     {2, Event::joined, "Bo"},
                                                                     {3, Event::joined, "Player 3"},
                                                                     {3, Event::left, ""},
                                                                     {2, Event::lost, "Bo"},
                                                                     {3, Event::joined, "Di"},
                                                                     {2, Event::left, ""}}));
  EXPECT_EQ(feed.peer(d).all<PlayerInfo>().back(), (PlayerInfo{2, Event::left, ""}));
  EXPECT_TRUE(feed.peer(c).game.empty());
  EXPECT_NE(std::find(feed.lines.begin(), feed.lines.end(), "Player 2 left (10.0.0.2:4000): timed out"),
            feed.lines.end());
  EXPECT_EQ(feed.world().resource<Players>().by_number(2), nullptr);
}

// About once a second, every game player gets the scoreboard (every player's
// kills, deaths and ping) and what the server knows of its own inputs: of
// the ticks applied since its first input, how many had none of their own.
TEST(ServerRoster, ScoresComeEverySecondWithEachPlayersScoreAndOwnInputCounts) {
  ServerFeed feed(game_features);
  const size_t a = join_game(feed, "Ann");
  const size_t b = feed.join();
  player_of(feed, 1).kills = 2;
  player_of(feed, 1).deaths = 1;
  player_of(feed, 2).kills = 5;
  // Ten ticks' inputs, then none: the ten are on time, every tick after missing.
  const uint32_t now = feed.server_tick();
  feed.send_inputs(a, now + 10, std::vector<InputFrame>(10, InputFrame{}));
  ticks(feed, 3 * int(scores_period_ticks));
  const auto scores = feed.peer(a).all<Scores>();
  ASSERT_GE(scores.size(), 2u);
  EXPECT_LE(scores.size(), 3u) << "once a second";
  EXPECT_TRUE(feed.peer(b).game.empty());
  const Scores& last = scores.back();
  ASSERT_EQ(last.scores.size(), 2u);
  EXPECT_EQ(last.scores[0], (Score{1, 2, 1, last.scores[0].ping_ms}));
  EXPECT_EQ(last.scores[1], (Score{2, 5, 0, last.scores[1].ping_ms}));
  EXPECT_GT(last.inputs_missing, 100u);
  EXPECT_EQ(last.inputs_applied - last.inputs_missing, 10u);
  EXPECT_EQ(last.inputs_applied, player_of(feed, 1).inputs.applied() - (feed.server_tick() % scores_period_ticks));
}

// The ping is the server's own measure: from sending a snapshot to the first
// inputs that acknowledge it. Here every acknowledgement comes at least 20 ms
// after its snapshot went.
TEST(ServerRoster, APlayersPingIsFromItsSnapshotToTheInputsAcknowledgingIt) {
  ServerFeed feed(game_features);
  const size_t a = join_game(feed, "Ann");
  for (int i = 0; i < 2 * int(scores_period_ticks); ++i) {
    feed.tick();
    if (feed.server_tick() % ticks_per_snapshot != 0) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    feed.send_inputs(a, feed.server_tick() + 1, {InputFrame{}});
  }
  const auto scores = feed.peer(a).all<Scores>();
  ASSERT_FALSE(scores.empty());
  const uint16_t ping = scores.back().scores.at(0).ping_ms;
  EXPECT_GE(ping, 20u);
  EXPECT_LT(ping, 2000u) << "a generous bound for a loaded machine";
}

// A player whose inputs stop (a crash, a cable, a Disconnect) drives on with
// its last one for five ticks at most: then its tank stops and its trigger is
// let go, its aim kept.
TEST(ServerRoster, ATankWhoseInputsStopStopsAfterSixTicks) {
  ServerFeed feed;
  const size_t a = feed.join();
  const Player& p = player_of(feed, 1);
  const InputFrame driving{127, 64, 300.0f, -200.0f, input_button_left};
  const uint32_t now = feed.server_tick();
  feed.send_inputs(a, now + 3, std::vector<InputFrame>(3, driving));
  World& world = feed.world();
  // t: ticks after the last input's own.
  for (int t = -2; t <= 8; ++t) {
    SCOPED_TRACE(t);
    feed.tick();
    const bool driven = t <= int(InputBuffer::max_held_ticks);
    const TankControls* c = world.pool<TankControls>().get(p.tank);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->throttle, driven ? 1.0f : 0.0f);
    EXPECT_EQ(c->steer, driven ? control_unit(64) : 0.0f);
    EXPECT_EQ(world.pool<GunTrigger>().get(p.guns.at(0))->held, driven ? input_button_left : 0);
    EXPECT_EQ(world.pool<AimTarget>().get(p.turret)->point, glm::vec2(300.0f, -200.0f)) << "the aim stays";
  }
}

// How a player goes. The transport's wire has no "closing": a client that
// disconnects falls silent, and the transport reports a timeout followed by
// a disconnect for the same address. A player outside the game leaves at the
// first (it has no key to come back with); a game player is kept, tank and
// all, undriven, and the disconnect after the timeout does not undo that. A
// disconnect on its own (none arrives so today) removes a player at once.
TEST(ServerRoster, ATimedOutGamePlayerIsKeptAnyOtherDepartureRemovesAtOnce) {
  using Kind = TransportEvent::Kind;
  struct Case {
    std::vector<Kind> events;
    bool game;
    bool kept;
    const char* line;
  } cases[] = {
      {{Kind::timeout, Kind::disconnect}, true, true, "Player 1 lost its connection (10.0.0.1:4000): kept for 30 s"},
      {{Kind::timeout}, true, true, "Player 1 lost its connection (10.0.0.1:4000): kept for 30 s"},
      {{Kind::timeout, Kind::disconnect}, false, false, "Player 1 left (10.0.0.1:4000): timed out"},
      {{Kind::disconnect}, true, false, "Player 1 left (10.0.0.1:4000): disconnected"},
      {{Kind::disconnect}, false, false, "Player 1 left (10.0.0.1:4000): disconnected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ServerFeed feed(game_features);
    const size_t a = c.game ? join_game(feed, "Ann") : feed.join();
    const uint32_t now = feed.server_tick();
    feed.send_inputs(a, now + 2, std::vector<InputFrame>(2, InputFrame{127, 0, 0.0f, 0.0f, input_button_left}));
    ticks(feed, 2);
    const Entity tank = player_of(feed, 1).tank;
    for (Kind k : c.events) feed.drop(a, k);
    feed.tick();
    const Players& players = feed.world().resource<Players>();
    EXPECT_EQ(players.joined(), 0u);
    EXPECT_EQ(players.count(), c.kept ? 1u : 0u);
    EXPECT_EQ(feed.world().valid(tank), c.kept);
    if (c.kept) {
      EXPECT_EQ(feed.world().pool<TankControls>().get(tank)->throttle, 0.0f) << "undriven";
    }
    EXPECT_NE(std::find(feed.lines.begin(), feed.lines.end(), c.line), feed.lines.end());
    EXPECT_EQ(std::count_if(feed.lines.begin(), feed.lines.end(),
                            [](const std::string& l) { return l.rfind("Player 1 left", 0) == 0; }),
              c.kept ? 0 : 1);
  }
}

// A lost player comes back with its key: from a new address, from its own
// again, or taking over from an address the server has not timed out yet. It
// is the same player (number, tank, name, score), its snapshots start again
// at the new address, the old one is forgotten; the others are told it is
// back (a move they never saw as a loss tells them nothing).
TEST(ServerRoster, APlayerComesBackWithItsKeyToItsTankNameAndScore) {
  enum class From { new_address, same_address, takeover };
  for (From from : {From::new_address, From::same_address, From::takeover}) {
    SCOPED_TRACE(int(from));
    ServerFeed feed(game_features);
    const size_t a = join_game(feed, "Ann");
    const size_t watcher = join_game(feed, "Bo");
    const uint64_t key = feed.peer(a).token;  // GameRules::resume: the token it joined with
    Player& before = player_of(feed, 1);
    before.kills = 3;
    before.deaths = 2;
    const Entity tank = before.tank;
    const uint32_t net_id = before.tank_net_id;
    if (from != From::takeover) {
      feed.drop(a, TransportEvent::Kind::timeout);
      ticks(feed, 30);
    }
    size_t back = a;
    if (from == From::same_address) {
      feed.send(a, encode(ClientMessage::Connect));
      feed.tick();
      ASSERT_NE(feed.peer(a).token, key) << "the address was forgotten: a new token";
      feed.join_as(a, Join{feed.peer(a).token, arena_protocol_version, arena_feature_game, 0, key, "Other"});
    } else {
      back = join_game(feed, "Other", key);
    }
    ticks(feed, 4);
    const Players& players = feed.world().resource<Players>();
    EXPECT_EQ(players.count(), 2u);
    EXPECT_EQ(players.joined(), 2u);
    EXPECT_TRUE(players.lost().empty());
    const Player& p = player_of(feed, 1);
    EXPECT_EQ(p.tank, tank);
    EXPECT_EQ(p.tank_net_id, net_id);
    EXPECT_EQ(p.name, "Ann") << "the name it had, not the one it sent";
    EXPECT_EQ(p.kills, 3u);
    EXPECT_EQ(p.deaths, 2u);
    EXPECT_EQ(p.resume_key, key);
    EXPECT_GT(feed.peer(back).snapshots, 0u);
    EXPECT_EQ(feed.peer(back).last.player, 1);
    EXPECT_EQ(feed.peer(back).last.your_tank, net_id);
    EXPECT_EQ(feed.peer(back).mismatched, 0u);
    if (from == From::takeover) {
      const Peer* old = feed.world().resource<Players>().find(feed.peer(a).address);
      EXPECT_EQ(old, nullptr) << "the old address is forgotten";
    }
    const auto told = feed.peer(watcher).all<PlayerInfo>();
    if (from == From::takeover) {
      EXPECT_EQ(told.back(), (PlayerInfo{2, Event::present, "Bo"}));
    } else {
      EXPECT_EQ(told.back(), (PlayerInfo{1, Event::back, "Ann"}));
    }
    EXPECT_EQ(feed.peer(back).all<PlayerInfo>().front(), (PlayerInfo{1, Event::present, "Ann"}));
    EXPECT_NE(std::find_if(feed.lines.begin(), feed.lines.end(),
                           [&](const std::string& l) { return l.rfind("Player 1 came back from ", 0) == 0; }),
              feed.lines.end());
    // The key is a secret: no line names it.
    for (const std::string& l : feed.lines) {
      EXPECT_EQ(l.find(std::to_string(key)), std::string::npos) << l;
      EXPECT_EQ(l.find(fmt::format("{:x}", key)), std::string::npos) << l;
    }
  }
}

// A key that names nobody (none kept, a guess, a bot's 0) makes a new player.
TEST(ServerRoster, AKeyThatMatchesNobodyJoinsANewPlayer) {
  ServerFeed feed(game_features, 1);
  ticks(feed, 2);
  const size_t a = join_game(feed, "Ann");
  const uint64_t key = feed.peer(a).token;
  feed.drop(a, TransportEvent::Kind::timeout);
  feed.tick();
  for (uint64_t guess : {key ^ 1, uint64_t(0)}) join_game(feed, "Guess", guess);
  ticks(feed, 2);
  const Players& players = feed.world().resource<Players>();
  EXPECT_EQ(players.count(), 4u) << "the bot, the lost player, two new ones";
  EXPECT_EQ(players.lost().size(), 1u);
  EXPECT_EQ(player_of(feed, 3).name, "Guess");
  EXPECT_EQ(player_of(feed, 4).name, "Guess 2");
}

// A client that starts over at its own address while the server still has it
// joined (the server stalled, say, and the client gave up on it first): it
// holds none of the snapshots it was sent, so a Connect, then a join with the
// player's own key, starts its snapshots again from a full one. A join
// repeated without a Connect is a repeat, and changes nothing.
TEST(ServerRoster, AClientThatStartsOverAtItsOwnAddressGetsFreshSnapshots) {
  ServerFeed feed(game_features);
  const size_t a = join_game(feed, "Ann");
  const uint64_t key = feed.peer(a).token;
  auto came_back = [&] {
    return std::count_if(feed.lines.begin(), feed.lines.end(),
                         [](const std::string& l) { return l.rfind("Player 1 came back from 10.0.0.1:4000", 0) == 0; });
  };
  for (int i = 0; i < 10; ++i) {
    feed.send_inputs(a, feed.server_tick() + 1, {InputFrame{}});
    feed.tick();
  }
  ASSERT_GT(feed.peer(a).acked, 0u) << "it holds and acknowledges a baseline";
  const Join again{key, arena_protocol_version, arena_feature_game, 0, key, "Ann"};
  feed.join_as(a, again);
  EXPECT_EQ(came_back(), 0) << "a repeated join";

  // The client starts over: nothing held, nothing acknowledged.
  auto& client = feed.peer(a);
  client.receiver = SnapshotReceiver(feed.world().resource<ReplicationRegistry>());
  client.acked = 0;
  client.undecoded = 0;
  const size_t snapshots_before = client.snapshots;
  // Later than the server answers one address's Connects (every 200 ms at most).
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  feed.send(a, encode(ClientMessage::Connect));
  feed.tick();
  EXPECT_EQ(feed.peer(a).token, key) << "the same token for the same address";
  feed.join_as(a, again);
  for (int i = 0; i < 10; ++i) {
    feed.send_inputs(a, feed.server_tick() + 1, {InputFrame{}});
    feed.tick();
  }
  EXPECT_EQ(came_back(), 1);
  EXPECT_GT(feed.peer(a).snapshots, snapshots_before);
  EXPECT_EQ(feed.peer(a).undecoded, 0u) << "every snapshot after starting over is one it can read";
  EXPECT_EQ(feed.peer(a).mismatched, 0u);
  EXPECT_GT(feed.peer(a).acked, 0u);
  EXPECT_EQ(feed.world().resource<Players>().count(), 1u);
}

}  // namespace
}  // namespace zk
