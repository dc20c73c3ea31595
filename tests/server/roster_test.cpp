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
TEST(Roster, NamesFromTheJoinAreCleanedAndMadeUnique) {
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

TEST(Roster, AHumanNamedLikeABotIsMadeUniqueToo) {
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
TEST(Roster, EveryGamePlayerIsToldWhoIsThereAndEachChange) {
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

}  // namespace
}  // namespace zk
