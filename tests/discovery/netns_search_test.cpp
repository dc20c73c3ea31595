// Games on this network, for real: three network namespaces on one bridge, a
// zarnok-server in two of them (one with three bots playing), and a search
// from the third over IPv4 broadcast, IPv6 link-local multicast, or both.
// Every search lists both servers, by name, at the address it answered from,
// with their players; nothing leaves the bridge's namespaces.
#include "support/net/netns_bridge.h"
#include "support/net/netns_pair.h"
#include "support/process/child_process.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <sstream>

namespace zk {
namespace {

using namespace std::chrono_literals;
using test::NetnsBridge;

struct Found {
  std::string name, address, players;
};

std::vector<Found> parse_games(const std::string& output) {
  std::vector<Found> out;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("game\t", 0) != 0) continue;
    std::vector<std::string> f;
    std::istringstream cols(line);
    for (std::string c; std::getline(cols, c, '\t');) f.push_back(c);
    if (f.size() >= 4) out.push_back({f[1], f[2], f[3]});
  }
  return out;
}

struct SearchCase {
  const char* name;
  std::vector<std::string> flags;
  bool v6;  // the answers come from the servers' IPv6 link-local addresses
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class NetnsSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(NetnsSearch, ListsBothServersOnTheBridge) {
  std::string why_not;
  std::optional<NetnsBridge> net = NetnsBridge::make(3, why_not);
  if (!net) GTEST_SKIP() << "cannot make network namespaces: " << why_not;

  // Every address of both families, as a LAN host runs it; ports the system picks.
  auto start = [&](size_t member, const std::string& name) {
    return std::make_unique<test::ChildProcess>(net->in(member, {ZARNOK_SERVER_PATH, "--name", name, "[::]:0"}));
  };
  auto north = start(1, "North arena");
  auto south = start(2, "South arena");
  std::vector<std::string> ports;
  for (auto* s : {north.get(), south.get()}) {
    auto listening = s->wait_for_rest("Listening on ", 10s);
    ASSERT_TRUE(listening) << "a server did not start in its namespace";
    ports.push_back(listening->substr(listening->rfind(':') + 1));
  }
  test::ChildProcess bots(
      net->in(2, {ZARNOK_BOTS_PATH, "--server", "127.0.0.1:" + ports[1], "--count", "3", "--seconds", "30"}));
  ASSERT_TRUE(south->wait_for_line([](const std::string& l) { return l.rfind("Player 3 joined", 0) == 0; }, 15s))
      << testing::PrintToString(south->lines());

  std::vector<std::string> argv{ZARNOK_FIND_GAMES_PATH, "--no-loopback", "--port", ports[0], "--port", ports[1]};
  argv.insert(argv.end(), GetParam().flags.begin(), GetParam().flags.end());
  const test::CommandResult search = test::run_command(net->in(0, argv));
  ASSERT_EQ(search.status, 0) << search.output;
  std::cout << "Search (" << GetParam().name << ") from " << net->ipv4(0) << ":\n" << search.output;

  const std::vector<Found> games = parse_games(search.output);
  ASSERT_EQ(games.size(), 2u) << search.output;
  auto host = [&](size_t member, const std::string& port) {
    return GetParam().v6 ? "[" + net->ipv6(member) + "]:" + port : net->ipv4(member) + ":" + port;
  };
  for (const Found& g : games) {
    if (g.name == "North arena") {
      EXPECT_EQ(g.address, host(1, ports[0]));
      EXPECT_EQ(g.players, "0/64");
    } else {
      EXPECT_EQ(g.name, "South arena");
      EXPECT_EQ(g.address, host(2, ports[1]));
      EXPECT_EQ(g.players, "3/64");
    }
  }
  EXPECT_NE(games[0].name, games[1].name);
}

INSTANTIATE_TEST_SUITE_P(Bridge, NetnsSearch,
                         testing::Values(SearchCase{"IPv4Broadcast", {"--no-ipv6"}, false},
                                         SearchCase{"IPv6Multicast", {"--no-ipv4"}, true},
                                         // One server seen both ways is listed once, at its IPv4 address.
                                         SearchCase{"Both", {}, false}),
                         [](const testing::TestParamInfo<SearchCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zk
