// The real client networking in a headless app against the real
// zarnok-plain-server (the server that knows only Connect and Heartbeat), a child process on a free loopback port, over real UDP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "networking/client_plugin.h"
#include "support/app/stdout_capture.h"
#include "support/headless/net_client.h"
#include "support/process/child_process.h"
#include "transport/udp_socket.h"

namespace zk {
namespace {
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

struct Client {
  Client() {
    app.add_plugin(MinimalPlugins{});  // real frame times
    if (auto added = test::add_client_networking(app); !added) ADD_FAILURE() << added.error().message;
  }
  ConnectedServer& connection() { return app.world().resource<ConnectedServer>(); }
  // About 60 frames per second until `done` holds, at most `limit`; `each` runs after every frame.
  bool run_until(
      const std::function<bool()>& done, SteadyClock::duration limit, const std::function<void()>& each = [] {}) {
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

// The dev server on `bind` (port 0), and the address it listens on.
std::optional<SocketAddress> start_server(std::optional<test::ChildProcess>& server, const std::string& bind) {
  server.emplace(std::vector<std::string>{ZARNOK_PLAIN_SERVER_PATH, bind});
  auto listening = server->wait_for_rest("Listening on ", 5000ms);
  if (!listening) return std::nullopt;
  return SocketAddress::parse(*listening);
}

bool ipv6_loopback_available() {
  std::error_code ec;
  return UdpSocket::bind(*SocketAddress::parse("[::1]:0"), ec) != nullptr;
}

// The client's one socket reaches servers of either family.
class ClientDevServerTest : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Families, ClientDevServerTest, testing::Values("127.0.0.1:0", "[::1]:0"),
                         [](const testing::TestParamInfo<const char*>& p) {
                           return std::string(p.param[0] == '[' ? "ipv6" : "ipv4");
                         });

TEST_P(ClientDevServerTest, ConnectsHearsTheServerSendsHeartbeatsAndNoticesItGone) {
  if (GetParam()[0] == '[' && !ipv6_loopback_available()) GTEST_SKIP() << "this machine has no IPv6 loopback";
  std::optional<test::ChildProcess> server;
  auto address = start_server(server, GetParam());
  ASSERT_TRUE(address) << "dev server did not start";
  const std::string server_text = "Some(NetworkServer { addr: " + address->to_string() + " })";

  Client client;
  test::StdoutCapture out;

  request_connect(client.app.world(), *address);
  ASSERT_TRUE(client.run_until([&] { return out.wait_for("Got SpawnEntity(Tank)", 0ms); }, 5s));
  EXPECT_THAT(out.lines(),
              testing::ElementsAre("Connected to server @ " + server_text, "Got ConnectAck", "Got SpawnEntity(Tank)"));
  ASSERT_TRUE(client.connection().server());
  EXPECT_EQ(client.connection().server()->addr(), *address);
  auto connect_from = server->wait_for_rest("Got Connect from ", 2000ms);
  ASSERT_TRUE(connect_from);
  const std::string heartbeat_line = "Got Heartbeat from " + *connect_from;
  EXPECT_EQ(connect_from->find("::ffff:"), std::string::npos);

  // 2.3 s connected: heartbeats reach the server about every 0.5 s, and the
  // server's keep-alive holds the connection.
  std::vector<SteadyClock::time_point> heard;
  client.run_until([] { return false; }, 2300ms,
                   [&] {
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

// Disconnect only forgets the server on the game side; the transport's
// connection lives on and reports no second connect. Connecting again must
// still end connected, as the first time did.
TEST(ClientReconnectTest, DisconnectThenConnectAgainConnects) {
  std::optional<test::ChildProcess> server;
  auto address = start_server(server, "127.0.0.1:0");
  ASSERT_TRUE(address) << "dev server did not start";
  const std::string connected = "Connected to server @ Some(NetworkServer { addr: " + address->to_string() + " })";
  Client client;
  test::StdoutCapture out;
  request_connect(client.app.world(), *address);
  ASSERT_TRUE(client.run_until([&] { return out.wait_for("Got SpawnEntity(Tank)", 0ms); }, 5s));

  client.connection().on_disconnect();  // the debug window's Disconnect
  client.run_until([] { return false; }, 300ms);
  EXPECT_FALSE(client.connection().server());
  const size_t before = out.lines().size();
  request_connect(client.app.world(), *address);
  ASSERT_TRUE(client.run_until([&] { return out.lines().size() >= before + 3; }, 5s))
      << testing::PrintToString(out.lines());
  auto lines = out.lines();
  EXPECT_THAT(std::vector<std::string>(lines.begin() + long(before), lines.end()),
              testing::ElementsAre(connected, "Got ConnectAck", "Got SpawnEntity(Tank)"));
  ASSERT_TRUE(client.connection().server());
  EXPECT_EQ(client.connection().server()->addr(), *address);
}

// With the socket open to the network, a stranger that learns the client's
// port must not be able to take the session over or cut it.
TEST(ClientStrangerTest, AStrangersDatagramsMakeNoConnectionAndNoEvent) {
  std::optional<test::ChildProcess> server;
  auto address = start_server(server, "127.0.0.1:0");
  ASSERT_TRUE(address) << "dev server did not start";
  Client client;
  test::StdoutCapture out;
  EventReader<ReceivedPacket<ServerMessage>> reader;
  request_connect(client.app.world(), *address);
  ASSERT_TRUE(client.run_until([&] { return out.wait_for("Got SpawnEntity(Tank)", 0ms); }, 5s));
  auto connect_from = server->wait_for_rest("Got Connect from ", 2000ms);
  ASSERT_TRUE(connect_from);
  auto client_address = SocketAddress::parse(*connect_from);
  ASSERT_TRUE(client_address);
  for (auto& ignored : reader.read(client.app.world())) (void)ignored;

  std::error_code ec;
  auto stranger = UdpSocket::bind(SocketAddress::ipv4({127, 0, 0, 2}, 0), ec);
  ASSERT_TRUE(stranger) << ec.message();
  // A reliable ConnectAck, as a server's first answer would be.
  const std::vector<uint8_t> answer{0x54, 0x09, 0x00, 0x01, 0x00, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0};
  size_t foreign = 0;
  for (int i = 0; i < 50; ++i) ASSERT_FALSE(stranger->send_to(answer, *client_address));
  client.run_until([] { return false; }, 300ms,
                   [&] {
                     for (const auto& p : reader.read(client.app.world())) foreign += p.from_connected_server() ? 0 : 1;
                   });
  EXPECT_EQ(foreign, 0u) << "nothing from the stranger reaches the game";
  ASSERT_TRUE(client.connection().server());
  EXPECT_EQ(client.connection().server()->addr(), *address);
  for (const auto& line : out.lines()) EXPECT_EQ(line.find("127.0.0.2"), std::string::npos) << line;
}

}  // namespace
}  // namespace zk
