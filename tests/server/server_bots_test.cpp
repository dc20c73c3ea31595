// Server-side bots, headless: players without an address that the arena
// counts, shows and lets fight like the others.
#include "server/server_bots.h"
#include "engine/transform.h"
#include "replication/registry.h"
#include "server/server_feed.h"
#include "tank/replication.h"
#include "weapons/bullet.h"
#include "weapons/turret.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

namespace zk {
namespace {

using test::ServerFeed;

void ticks(ServerFeed& feed, int n) {
  for (int i = 0; i < n; ++i) feed.tick();
}

// The tanks in what a peer holds, by net id: their x and y as sent.
std::map<uint32_t, std::pair<int32_t, int32_t>> tanks_held(ServerFeed& feed, size_t peer) {
  const uint16_t tank = feed.world().resource<ReplicationRegistry>().kind_id(tank_body_kind);
  std::map<uint32_t, std::pair<int32_t, int32_t>> out;
  for (const EntityState& e : feed.peer(peer).state.entities)
    if (e.kind == tank) out[e.net_id] = {e.values[0], e.values[1]};
  return out;
}

// Three bots, "Bot 1" to "Bot 3", are players 1 to 3; a player who joins
// sees four tanks, the bots' moving, and a game player is told their names.
TEST(ServerBots, BotsArePlayersWhoseTanksASnapshotShowsMoving) {
  ServerFeed feed(server_features | arena_feature_game, 3);
  ticks(feed, 3);
  const size_t a = feed.connect();
  feed.join_as(a, Join{feed.peer(a).token, arena_protocol_version, arena_feature_game, 0, 0, "Ann"});
  ticks(feed, 10);
  const auto first = tanks_held(feed, a);
  EXPECT_EQ(first.size(), 4u);
  EXPECT_EQ(feed.peer(a).last.player, 4);
  const auto told = feed.peer(a).all<PlayerInfo>();
  ASSERT_EQ(told.size(), 4u);
  for (uint8_t n = 1; n <= 3; ++n)
    EXPECT_EQ(told[n - 1], (PlayerInfo{n, PlayerInfo::Event::present, fmt::format("Bot {}", n)}));
  ticks(feed, 180);
  const auto later = tanks_held(feed, a);
  ASSERT_EQ(later.size(), 4u);
  const uint32_t own = feed.peer(a).last.your_tank;
  size_t moved = 0;
  for (const auto& [id, at] : later)
    if (id != own && first.count(id) && at != first.at(id)) ++moved;
  EXPECT_EQ(moved, 3u) << "every bot drove in 3 s";
  EXPECT_EQ(feed.peer(a).mismatched, 0u);
  const Players& players = feed.world().resource<Players>();
  EXPECT_EQ(players.count(), 4u);
  EXPECT_EQ(players.joined(), 1u) << "bots have no address";
}

// Bots aim at the nearest opponent and fire when it is in line: over a few
// seconds they fire, and each bot's turret aims at a living tank's place.
TEST(ServerBots, BotsAimAtTheNearestOpponentAndFire) {
  ServerFeed feed(server_features, 2);
  ticks(feed, 3);
  feed.join();
  std::set<uint16_t> fired;
  for (int i = 0; i < 6 * 60; ++i) {
    feed.tick();
    feed.world().view<const Bullet, const PlayerNumber>().each(
        [&](const Bullet&, const PlayerNumber& p) { fired.insert(p.value); });
  }
  EXPECT_TRUE(fired.count(1) || fired.count(2)) << "no bot fired in 6 s";
  EXPECT_FALSE(fired.count(3)) << "the player never pulled the trigger";
  World& world = feed.world();
  Players& players = world.resource<Players>();
  for (const Player& bot : players.bots()) {
    const glm::vec2 aim = world.pool<AimTarget>().get(bot.turret)->point;
    const glm::vec2 at(world.pool<Transform>().get(bot.tank)->translation);
    // The bot chose a tick ago, before the tanks moved: the tank it aims at
    // is one of the nearest, within a tick's drive of where it aims.
    float nearest = 1e9f;
    players.for_each_player([&](const Player& p) {
      if (p.number != bot.number)
        nearest = std::min(nearest, glm::distance(glm::vec2(world.pool<Transform>().get(p.tank)->translation), at));
    });
    bool aimed = false;
    players.for_each_player([&](const Player& p) {
      const glm::vec2 t(world.pool<Transform>().get(p.tank)->translation);
      aimed =
          aimed || (p.number != bot.number && glm::distance(aim, t) < 40.0f && glm::distance(t, at) < nearest + 40.0f);
    });
    EXPECT_TRUE(aimed) << "bot " << int(bot.number) << " aims at (" << aim.x << ", " << aim.y << ")";
  }
}

// Bots count against the capacity: with three of them, 61 players join and
// the 62nd (the 65th player) is told the arena is full.
TEST(ServerBots, BotsCountAgainstTheCapacity) {
  ServerFeed feed(server_features, 3);
  ticks(feed, 3);
  for (size_t i = 0; i < arena_capacity - 3; ++i) feed.join();
  const size_t last = feed.join();
  ticks(feed, 2);
  EXPECT_EQ(feed.world().resource<Players>().count(), arena_capacity);
  ASSERT_EQ(feed.peer(last).farewells.size(), 1u);
  EXPECT_EQ(feed.peer(last).farewells[0].reason, Farewell::Reason::arena_full);
  EXPECT_EQ(feed.peer(last).snapshots, 0u);
}

// More bots than there is room for beside the players who came: as many as
// fit (one joins a tick, the players between them), said once.
TEST(ServerBots, BotsBeyondTheCapacityAreNotAdded) {
  ServerFeed feed(server_features, max_server_bots);
  for (size_t i = 0; i < 30; ++i) feed.join();
  ticks(feed, int(max_server_bots) + 5);
  const Players& players = feed.world().resource<Players>();
  EXPECT_EQ(players.count(), arena_capacity);
  EXPECT_GT(players.joined(), 10u);
  EXPECT_EQ(players.bots().size() + players.joined(), arena_capacity);
  const std::string said = fmt::format("Added {} of 63 bots: the arena is full", players.bots().size());
  EXPECT_EQ(std::count(feed.lines.begin(), feed.lines.end(), said), 1);
}

// The status line counts the bots among the players, and says how many.
TEST(ServerBots, TheStatusLineCountsTheBots) {
  ServerFeed feed(server_features, 2);
  feed.world().resource<StatusPeriod>().every = std::chrono::milliseconds(100);
  feed.join();
  for (int i = 0; i < 20; ++i) {
    feed.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto status = std::find_if(feed.lines.begin(), feed.lines.end(),
                                   [](const std::string& l) { return l.rfind("Status: ", 0) == 0; });
  ASSERT_NE(status, feed.lines.end());
  EXPECT_EQ(status->rfind("Status: 3 players (2 bots, 0 lost), 0 connecting; ", 0), 0u) << *status;
}

}  // namespace
}  // namespace zk
