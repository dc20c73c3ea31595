// The whole client, headless, over real UDP on loopback: against a server that
// speaks only the four messages it plays alone as before; against zarnok-server
// it joins, and comes back to the local arena when the server closes.
#include "networking/arena_stats.h"
#include "networking/connect.h"
#include "networking/connected_server.h"
#include "support/app/stdout_capture.h"
#include "support/headless/headless_client.h"
#include "support/process/child_process.h"
#include "transport/address.h"

#include "arena_client/arena_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <thread>

namespace zk {
namespace {

using namespace std::chrono_literals;

// Frames at about 60 a second of real time, until `done` or `limit`.
template <typename Done>
bool run_until(test::HeadlessClient& client, Done done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    client.update();
    if (done()) return true;
    std::this_thread::sleep_for(15ms);
  }
  return false;
}

size_t count(World& world, auto filter) {
  size_t n = 0;
  world.view<const Tank>().each([&](Entity e, const Tank&) { n += filter(e) ? 1 : 0; });
  return n;
}

TEST(ClientInTheArena, AServerThatAnnouncesNothingGetsOnlyConnectAndHeartbeatsAndTheClientPlaysAlone) {
  test::ChildProcess server({ZARNOK_PLAIN_SERVER_PATH, "127.0.0.1:0"});
  auto text = server.wait_for_rest("Listening on ", 10s);
  ASSERT_TRUE(text);
  test::HeadlessClient client;
  client.update();
  test::StdoutCapture out;
  request_connect(client.world(), SocketAddress::parse(*text).value());
  // Long enough for every repeat of Connect the client makes while waiting
  // for an announcement (a second after the answer), and then some.
  run_until(
      client, [] { return false; }, 2500ms);
  EXPECT_THAT(out.lines(), testing::ElementsAre(testing::StartsWith("Connected to server @ "), "Got ConnectAck",
                                                "Got SpawnEntity(Tank)"))
      << "each line once, however often the Connect went";
  // What the server heard: Connects and Heartbeats, nothing else.
  server.wait_for_line([](const std::string&) { return false; }, 300ms);
  size_t heard = 0, connects = 0;
  for (const std::string& line : server.lines()) {
    if (line.rfind("Got ", 0) != 0) continue;
    ++heard;
    connects += line.rfind("Got Connect from ", 0) == 0 ? 1 : 0;
    EXPECT_TRUE(line.rfind("Got Connect from ", 0) == 0 || line.rfind("Got Heartbeat from ", 0) == 0) << line;
  }
  EXPECT_GE(heard, 4u) << "a Connect and heartbeats";
  // An announcement lost on the way would be asked for again: here none comes,
  // so the client asked a few times, and printed each answer once (above).
  EXPECT_GE(connects, 2u);
  EXPECT_LE(connects, 6u);
  // The local arena as at start: the two tanks, none of them the server's.
  EXPECT_FALSE(client.world().resource<ArenaStats>().joined);
  EXPECT_EQ(count(client.world(), [](Entity) { return true; }), 2u);
  EXPECT_EQ(count(client.world(), [&](Entity e) { return client.world().has<OwnTank>(e); }), 0u);
}

// Against today's server (the game, which this client does not take up: it
// plays all the same), one from before the game, and one that offers what a
// server before the tank controls did (the client then asks for nothing
// more, and plays).
struct JoinCase {
  const char* features;
  std::vector<std::string> heard;  // after SpawnEntity(Tank)
};
class ClientJoins : public testing::TestWithParam<JoinCase> {};

TEST_P(ClientJoins, TheArenaAndReturnsToTheLocalOneWhenTheServerCloses) {
  const auto& [features, heard] = GetParam();
  std::optional<test::ChildProcess> server;
  server.emplace(std::vector<std::string>{ZARNOK_SERVER_PATH, "--features", features, "127.0.0.1:0"});
  auto text = server->wait_for_rest("Listening on ", 10s);
  ASSERT_TRUE(text);
  test::HeadlessClient client;
  client.update();
  test::StdoutCapture out;
  request_connect(client.world(), SocketAddress::parse(*text).value());
  World& world = client.world();
  ASSERT_TRUE(run_until(
      client, [&] { return world.resource<ArenaStats>().joined; }, 5s))
      << testing::PrintToString(out.lines());
  run_until(
      client, [] { return false; }, 300ms);
  std::vector<testing::Matcher<std::string>> expected{testing::StartsWith("Connected to server @ "),
                                                      testing::Eq("Got ConnectAck"),
                                                      testing::Eq("Got SpawnEntity(Tank)")};
  for (const std::string& line : heard) expected.push_back(testing::Eq(line));
  EXPECT_THAT(out.lines(), testing::ElementsAreArray(expected));
  EXPECT_EQ(world.resource<ArenaStats>().player, 1);
  EXPECT_EQ(world.resource<ArenaStats>().players, 1u);
  // The local tanks gave way to the one the server named.
  EXPECT_EQ(count(world, [](Entity) { return true; }), 1u);
  EXPECT_EQ(count(world, [&](Entity e) { return world.has<OwnTank>(e) && world.has<Controllable>(e); }), 1u);
  ASSERT_TRUE(server->wait_for_rest("Player 1 joined from ", 1s));

  const std::string server_text = debug_text(world.resource<ConnectedServer>().server());
  server.reset();  // SIGTERM: the arena closes and says so
  ASSERT_TRUE(run_until(
      client, [&] { return !world.resource<ArenaStats>().joined; }, 5s));
  // Off the connection at once, not when the transport times the server out.
  EXPECT_FALSE(world.resource<ConnectedServer>().server());
  client.update(2);
  EXPECT_TRUE(out.wait_for("Got Farewell(\"The server is shutting down.\")", 0ms))
      << testing::PrintToString(out.lines());
  // The server sends it twice (the second for a lost datagram): printed once.
  run_until(
      client, [] { return false; }, 300ms);
  const auto lines = out.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Got Farewell(\"The server is shutting down.\")"), 1)
      << testing::PrintToString(lines);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Disconnected from server @ " + server_text), 1)
      << testing::PrintToString(lines);
  EXPECT_EQ(world.resource<ArenaStats>().link, ArenaStats::Link::steady) << "no reconnect after a farewell";
  EXPECT_EQ(count(world, [](Entity) { return true; }), 2u) << "the local arena's two tanks again";
  EXPECT_EQ(count(world, [&](Entity e) { return world.has<OwnTank>(e); }), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ClientJoins,
    testing::Values(JoinCase{"0x3f",
                             {"Got Announce(v1, features 0x3f)", "Got GameRules(health 100, damage 25)",
                              "Got PlayerInfo(1, 0, \"Player 1\")"}},
                    JoinCase{"0xf", {"Got Announce(v1, features 0xf)"}},
                    JoinCase{"0x3", {"Got Announce(v1, features 0x3)"}}),
    [](const testing::TestParamInfo<JoinCase>& c) { return std::string("features_") + c.param.features; });

}  // namespace
}  // namespace zk
