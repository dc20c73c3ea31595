// The real client networking in a headless app against the real
// zarnok-devserver, a child process on a free loopback port, over real UDP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "child_process.h"
#include "networking/client_plugin.h"
#include "networking/heartbeat.h"
#include "stdout_capture.h"

namespace zk {
namespace {
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

struct Client {
  Client() {
    auto made = ClientPlugin<ServerMessage>::make();
    if (!made) ADD_FAILURE() << made.error.message();
    app.add_plugin(MinimalPlugins{});  // real frame times
    if (made) app.add_plugin(std::move(*made.plugin));
    app.add_plugin(ClientHeartbeatPlugin{});
    app.add_system(Stage::Update, "debug_tick", DebugTick{});
  }
  ConnectedServer& connection() { return app.world().resource<ConnectedServer>(); }
  // About 60 frames per second until `done` holds, at most `limit`; `each` runs after every frame.
  bool run_until(const std::function<bool()>& done, SteadyClock::duration limit,
                 const std::function<void()>& each = [] {}) {
    auto deadline = SteadyClock::now() + limit;
    while (SteadyClock::now() < deadline) {
      app.update();
      each();
      if (done()) return true;
      std::this_thread::sleep_for(16ms);
    }
    return false;
  }
  App app;
};

TEST(ClientDevServerTest, ConnectsHearsTheServerSendsHeartbeatsAndNoticesItGone) {
  std::optional<test::ChildProcess> server(std::in_place,
                                           std::vector<std::string>{ZARNOK_DEVSERVER_PATH, "127.0.0.1:0"});
  auto listening = server->wait_for_line([](const std::string& l) { return starts_with(l, "Listening on "); }, 5000ms);
  ASSERT_TRUE(listening) << "dev server did not start";
  auto address = SocketAddress::parse(listening->substr(13));
  ASSERT_TRUE(address);
  const std::string server_text = "Some(NetworkServer { addr: " + address->to_string() + " })";

  Client client;
  test::StdoutCapture out;

  // What the debug window's Connect does.
  client.connection().set_connect_address(*address);
  send_event(client.app.world(),
             NetworkPacket{encode(ClientMessage::Connect), {}, Delivery::reliable, Ordering::none()});
  ASSERT_TRUE(client.run_until([&] { return out.wait_for("Got SpawnEntity(Tank)", 0ms); }, 5s));
  EXPECT_THAT(out.lines(), testing::ElementsAre("Connected to server @ " + server_text, "Got ConnectAck",
                                                "Got SpawnEntity(Tank)"));
  ASSERT_TRUE(client.connection().server());
  EXPECT_EQ(client.connection().server()->addr(), *address);
  auto connect_line = server->wait_for_line([](const std::string& l) { return starts_with(l, "Got Connect from "); },
                                            2000ms);
  ASSERT_TRUE(connect_line);
  const std::string heartbeat_line = "Got Heartbeat from " + connect_line->substr(17);

  // 2.3 s connected: heartbeats reach the server about every 0.5 s, and the
  // server's keep-alive holds the connection.
  std::vector<SteadyClock::time_point> heard;
  client.run_until([] { return false; }, 2300ms, [&] {
    while (server->wait_for_line([&](const std::string& l) { return l == heartbeat_line; }, 5ms)) {
      heard.push_back(SteadyClock::now());
    }
  });
  EXPECT_GE(heard.size(), 3u);
  EXPECT_LE(heard.size(), 5u);
  for (size_t i = 1; i < heard.size(); ++i) {
    double gap = std::chrono::duration<double>(heard[i] - heard[i - 1]).count();
    EXPECT_NEAR(gap, 0.5, 0.2) << "between heartbeats " << i << " and " << i + 1;
  }
  EXPECT_FALSE(out.wait_for_prefix("Socket timeout: ", 0ms));

  // The server goes away: after about 2 s of silence, timeout then disconnect.
  server.reset();
  auto killed = SteadyClock::now();
  ASSERT_TRUE(client.run_until([&] { return out.wait_for_prefix("Disconnected from server @ ", 0ms); }, 6s));
  double after = std::chrono::duration<double>(SteadyClock::now() - killed).count();
  // 2 s after the last datagram heard, which may be up to one keep-alive
  // period (0.5 s) older than the kill.
  EXPECT_GT(after, 1.2);
  EXPECT_LT(after, 3.5);
  auto lines = out.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Socket timeout: " + address->to_string());
  EXPECT_EQ(lines.back(), "Disconnected from server @ " + server_text);
  EXPECT_FALSE(client.connection().server());
  EXPECT_FALSE(client.connection().connect_address());
}

}  // namespace
}  // namespace zk
