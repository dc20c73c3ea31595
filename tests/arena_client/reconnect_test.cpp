// The joined client's connection to the game's server, against a scripted
// server on real loopback UDP: the join carries the player's name and the key
// to come back with; a connection lost without a farewell is connected again
// by the client itself (for 10 s at most), the second join carrying the key;
// a farewell ends the connection at once and is printed once; a Disconnect
// pressed is not undone.
#include "arena_client/run_with_server.h"
#include "debug_ui/connection_window.h"
#include "messages/messages.h"
#include "networking/arena_stats.h"
#include "networking/connect.h"
#include "networking/connected_server.h"
#include "settings/player_profile.h"
#include "support/app/stdout_capture.h"
#include "support/arena/scripted_arena_server.h"
#include "support/headless/headless_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace zk {
namespace {

using namespace std::chrono_literals;

using test::run_until;

constexpr uint32_t game_features =
    arena_feature_snapshots | arena_feature_inputs | arena_feature_controls | arena_feature_game;
constexpr uint64_t resume_key = 0x5eed'0f'c0ffee'01ull;

// The client alone, the server stalled (as a stopped process: it reads and sends nothing).
template <typename Done>
bool run_stalled(test::HeadlessClient& client, Done done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    client.update();
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

size_t count_lines(const std::vector<std::string>& lines, const std::string& prefix) {
  return size_t(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Joined to a game's server that told the key to come back with.
struct Joined {
  test::ScriptedArenaServer server{game_features};
  test::HeadlessClient client;
  uint32_t tick = 100;

  explicit Joined(const std::string& name = "  Ann  ") {
    client.update();
    client.world().resource<PlayerProfile>() = PlayerProfile{name, std::nullopt};
    request_connect(client.world(), server.address());
    EXPECT_TRUE(run_until(
        client, server, [&] { return server.joined(); }, 5s))
        << "no Join came";
    server.send_message(ServerMessage(GameRules{100, 25, 3000, 1500, -900, -900, 900, 900, resume_key}),
                        Delivery::reliable);
    snapshot();
    EXPECT_TRUE(run_until(
        client, server, [&] { return stats().joined; }, 5s));
  }
  void snapshot() {
    server.send_snapshot({++tick, {server.tank(1, {0.0f, 0.0f}, 1)}},
                         {.last_input_tick = 0, .player = 1, .your_tank = 1, .controls = {}});
  }
  const ArenaStats& stats() { return client.world().resource<ArenaStats>(); }
  ConnectedServer& connection() { return client.world().resource<ConnectedServer>(); }
};

TEST(JoinedClientConnection, TheJoinTakesUpTheGameWithTheNameCleanAndNoKeyTheFirstTime) {
  Joined j;
  ASSERT_FALSE(j.server.joins().empty());
  const Join& first = j.server.joins().front();
  EXPECT_TRUE(first.features & arena_feature_game) << "the game is taken up when offered";
  EXPECT_EQ(first.name, "Ann") << "trimmed as the server would";
  EXPECT_EQ(first.resume, 0u) << "a new player";
}

TEST(JoinedClientConnection, AStalledServerIsConnectedAgainAndTheSecondJoinCarriesTheKey) {
  Joined j;
  ASSERT_TRUE(j.stats().joined);
  const uint64_t attempt = j.connection().attempt();
  const size_t connects = j.server.connects_heard();
  test::StdoutCapture out;
  // The server stops: no snapshots, no answers. The transport times it out
  // after 2 s; the client says so and connects again by itself.
  ASSERT_TRUE(run_stalled(
      j.client, [&] { return j.stats().link == ArenaStats::Link::reconnecting; }, 6s));
  EXPECT_FALSE(j.stats().joined);
  EXPECT_GT(j.connection().attempt(), attempt) << "Connect pressed again";
  EXPECT_EQ(j.connection().connect_address(), j.server.address()) << "to the same server";
  // Two seconds later the server is still stalled: the transport gave up on
  // that try, and the client pressed Connect again.
  const uint64_t pressed = j.connection().attempt();
  ASSERT_TRUE(run_stalled(
      j.client, [&] { return j.connection().attempt() > pressed; }, 5s));
  EXPECT_EQ(j.stats().link, ArenaStats::Link::reconnecting);
  // The server comes back, having lost the player: the next join is the first again.
  j.server.forget_client();
  ASSERT_TRUE(run_until(
      j.client, j.server, [&] { return j.server.joined(); }, 5s))
      << "no Join after the server came back";
  EXPECT_GT(j.server.connects_heard(), connects);
  const Join& again = j.server.joins().back();
  EXPECT_EQ(again.resume, resume_key) << "the key of the first join's GameRules";
  EXPECT_EQ(again.name, "Ann");
  j.snapshot();
  ASSERT_TRUE(run_until(
      j.client, j.server, [&] { return j.stats().joined; }, 5s));
  EXPECT_EQ(j.stats().link, ArenaStats::Link::steady);
  const auto lines = out.lines();
  out.finish();
  // The lines of a lost connection and of a normal connect, as ever.
  EXPECT_GE(count_lines(lines, "Socket timeout: " + j.server.address().to_string()), 1u)
      << testing::PrintToString(lines);
  EXPECT_EQ(count_lines(lines, "Disconnected from server @ "), 1u) << testing::PrintToString(lines);
  EXPECT_EQ(count_lines(lines, "Connected to server @ "), 1u) << testing::PrintToString(lines);
  EXPECT_GE(count_lines(lines, "Got ConnectAck"), 1u) << testing::PrintToString(lines);
}

TEST(JoinedClientConnection, AServerThatNeverComesBackIsGivenUpAfterTenSeconds) {
  Joined j;
  const auto since = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_stalled(
      j.client, [&] { return j.stats().link == ArenaStats::Link::reconnecting; }, 6s));
  ASSERT_TRUE(run_stalled(
      j.client, [&] { return j.stats().link != ArenaStats::Link::reconnecting; }, 15s));
  const auto took = std::chrono::steady_clock::now() - since;
  EXPECT_EQ(j.stats().link, ArenaStats::Link::gave_up);
  EXPECT_GE(took, 11s) << "2 s to find the connection lost, then 10 s of trying";
  EXPECT_FALSE(j.connection().connect_address()) << "no try left pending";
  const uint64_t attempt = j.connection().attempt();
  run_stalled(
      j.client, [] { return false; }, 2500ms);
  EXPECT_EQ(j.connection().attempt(), attempt) << "no Connect pressed after giving up";
  EXPECT_EQ(j.stats().link, ArenaStats::Link::gave_up) << "said until the player connects";
  // The player's own Connect clears it.
  request_connect(j.client.world(), j.server.address());
  j.client.update();
  EXPECT_EQ(j.stats().link, ArenaStats::Link::steady);
}

TEST(JoinedClientConnection, ADisconnectPressedIsNotUndone) {
  Joined j;
  const uint64_t attempt = j.connection().attempt();
  j.connection().on_disconnect();  // what the window's Disconnect does
  run_until(
      j.client, j.server, [] { return false; }, 3s);
  EXPECT_FALSE(j.stats().joined);
  EXPECT_EQ(j.stats().link, ArenaStats::Link::steady);
  EXPECT_EQ(j.connection().attempt(), attempt);
  EXPECT_FALSE(j.connection().connect_address());
  EXPECT_FALSE(j.connection().server());
}

TEST(JoinedClientConnection, AFarewellEndsTheConnectionAtOnceAndIsPrintedOnce) {
  Joined j;
  test::StdoutCapture out;
  // As zarnok-server says it: reliable, and once more unreliable.
  const Farewell farewell{Farewell::Reason::server_closing, "The server is shutting down."};
  j.server.send_message(ServerMessage(farewell), Delivery::reliable);
  j.server.send_message(ServerMessage(farewell), Delivery::unreliable);
  ASSERT_TRUE(run_until(
      j.client, j.server, [&] { return !j.stats().joined; }, 5s));
  EXPECT_FALSE(j.connection().server()) << "off the connection in the frame of the farewell";
  EXPECT_FALSE(j.connection().connect_address());
  EXPECT_EQ(j.stats().farewell, farewell.text);
  // Both datagrams are in; nothing more is printed for the second, and no
  // reconnect follows a farewell.
  run_until(
      j.client, j.server, [] { return false; }, 2500ms);
  const auto lines = out.lines();
  out.finish();
  EXPECT_EQ(count_lines(lines, "Got Farewell(\"The server is shutting down.\")"), 1u) << testing::PrintToString(lines);
  EXPECT_EQ(count_lines(lines, "Disconnected from server @ Some(NetworkServer { addr: " +
                                   j.server.address().to_string() + " })"),
            1u)
      << testing::PrintToString(lines);
  EXPECT_EQ(j.stats().link, ArenaStats::Link::steady);
  EXPECT_FALSE(j.connection().connect_address());
  // The farewell ended the player: a new Connect is a new player.
  const size_t joins = j.server.joins().size();
  j.server.forget_client();
  request_connect(j.client.world(), j.server.address());
  ASSERT_TRUE(run_until(
      j.client, j.server, [&] { return j.server.joins().size() > joins; }, 5s));
  EXPECT_EQ(j.server.joins().back().resume, 0u);
}

}  // namespace
}  // namespace zk
