// A server that cannot take this client (another build's layout, another
// version) says so in a farewell before any snapshot: the client takes up the
// layout check when offered, keeps the server's words for the window, and
// stays out of the arena until the next Connect.
#include "arena_client/run_with_server.h"
#include "messages/messages.h"
#include "networking/arena_stats.h"
#include "networking/connect.h"
#include "replication/registry.h"
#include "support/arena/scripted_arena_server.h"
#include "support/headless/headless_client.h"

#include <gtest/gtest.h>

#include <thread>

namespace zk {
namespace {

using namespace std::chrono_literals;

using test::run_until;

TEST(RefusedJoin, TheServersWordsAreKeptAndNoArenaIsJoined) {
  test::ScriptedArenaServer server(arena_feature_snapshots | arena_feature_inputs | arena_feature_controls |
                                   arena_feature_layout);
  test::HeadlessClient client;
  client.update();
  request_connect(client.world(), server.address());
  ASSERT_TRUE(run_until(
      client, server, [&] { return server.joined(); }, 5s))
      << "no Join came";
  EXPECT_TRUE(server.joined_features() & arena_feature_layout) << "the layout check is taken up when offered";
  const std::string words = "The client and the server were built with different game rules.\x1b[2J";
  server.send_farewell(Farewell::Reason::not_joined, words);
  const ArenaStats& stats = client.world().resource<ArenaStats>();
  ASSERT_TRUE(run_until(
      client, server, [&] { return !stats.farewell.empty(); }, 5s));
  EXPECT_EQ(stats.farewell, words) << "kept as said; the window escapes it when it shows it";
  // A snapshot that comes after all does not join an arena that was refused.
  server.send_snapshot({10, {server.tank(1, {0.0f, 0.0f}, 1)}},
                       {.last_input_tick = 0, .player = 1, .your_tank = 1, .controls = {}});
  run_until(
      client, server, [] { return false; }, 300ms);
  EXPECT_FALSE(stats.joined);
  EXPECT_EQ(stats.farewell, words);
  // A new Connect is a new attempt: the old words go.
  request_connect(client.world(), server.address());
  ASSERT_TRUE(run_until(
      client, server, [&] { return stats.farewell.empty(); }, 5s));
}

// A server that does not offer the check is joined as before, its Join the
// bytes such a server always read.
TEST(RefusedJoin, AServerThatDoesNotOfferTheCheckIsJoinedWithoutIt) {
  test::ScriptedArenaServer server;
  test::HeadlessClient client;
  client.update();
  request_connect(client.world(), server.address());
  ASSERT_TRUE(run_until(
      client, server, [&] { return server.joined(); }, 5s));
  EXPECT_EQ(server.joined_features(), arena_feature_controls);
}

}  // namespace
}  // namespace zk
