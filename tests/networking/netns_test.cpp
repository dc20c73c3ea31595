// A server on another machine, for real: the dev server in one network
// namespace, the game's networking (headless, real socket thread) in another,
// joined by a veth pair, over IPv4 and over IPv6. Connect, connected, the
// heartbeats at the server, then the server goes away and the client notices.
#include <gtest/gtest.h>

#include <ostream>

#include <chrono>

#include "support/net/netns_pair.h"
#include "support/process/child_process.h"

namespace zk {
namespace {
using namespace std::chrono_literals;
using test::NetnsPair;

struct NetnsCase {
  const char* name;
  NetnsPair::Family family;
};
// Test names and failure messages show the case by name.
void PrintTo(const NetnsCase& c, std::ostream* os) { *os << c.name; }

class NetnsTest : public testing::TestWithParam<NetnsCase> {};

TEST_P(NetnsTest, ConnectsAcrossTheVethHeartbeatsAndNoticesTheServerGone) {
  std::string why_not;
  std::optional<NetnsPair> net = NetnsPair::make(GetParam().family, why_not);
  if (!net) GTEST_SKIP() << "cannot make network namespaces: " << why_not;
  const bool v6 = GetParam().family == NetnsPair::Family::v6;
  const std::string bracketed_a = v6 ? "[" + net->address_a() + "]" : net->address_a();
  const std::string bracketed_b = v6 ? "[" + net->address_b() + "]" : net->address_b();

  std::optional<test::ChildProcess> server(std::in_place, net->in_a({ZARNOK_PLAIN_SERVER_PATH, bracketed_a + ":0"}));
  auto listening = server->wait_for_rest("Listening on ", 5000ms);
  ASSERT_TRUE(listening) << "dev server did not start in its namespace";
  const std::string typed = *listening;
  ASSERT_TRUE(typed.starts_with(bracketed_a + ":")) << typed;
  const std::string server_text = "Some(NetworkServer { addr: " + typed + " })";

  test::ChildProcess client(net->in_b({ZARNOK_NETNS_CLIENT_PATH, typed}));
  auto line_is = [](const std::string& text) { return [text](const std::string& l) { return l == text; }; };

  // Connect -> "Connected to server @ ..." with the address as typed.
  ASSERT_TRUE(client.wait_for_line(line_is("Connected to server @ " + server_text), 5000ms))
      << "client printed: " << testing::PrintToString(client.lines());
  EXPECT_TRUE(client.wait_for_line(line_is("Got ConnectAck"), 1000ms));

  // The server heard the Connect from the other namespace's address, then heartbeats from it.
  auto connect = server->wait_for_rest("Got Connect from ", 2000ms);
  ASSERT_TRUE(connect) << "server printed: " << testing::PrintToString(server->lines());
  const std::string client_address = *connect;
  EXPECT_TRUE(client_address.starts_with(bracketed_b + ":")) << client_address;
  const auto first = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(server->wait_for_line(line_is("Got Heartbeat from " + client_address), 1500ms))
        << "heartbeat " << i + 1 << "; server printed: " << testing::PrintToString(server->lines());
  }
  // Three heartbeats 0.5 s apart: at least a second, at most about two.
  EXPECT_GT(std::chrono::steady_clock::now() - first, 700ms);

  // The server stops: 2 s of silence, then the timeout and the disconnect lines.
  server.reset();
  EXPECT_TRUE(client.wait_for_line(line_is("Socket timeout: " + typed), 5000ms))
      << "client printed: " << testing::PrintToString(client.lines());
  EXPECT_TRUE(client.wait_for_line(line_is("Disconnected from server @ " + server_text), 1000ms))
      << "client printed: " << testing::PrintToString(client.lines());
}

INSTANTIATE_TEST_SUITE_P(Veth, NetnsTest,
                         testing::Values(NetnsCase{"IPv4", NetnsPair::Family::v4},
                                         NetnsCase{"IPv6", NetnsPair::Family::v6}),
                         [](const testing::TestParamInfo<NetnsCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zk
