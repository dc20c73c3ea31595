// The relay's bounds on clients, and both address families.
#include <gtest/gtest.h>

#include <thread>

#include "peers.h"
#include "relay/relay.h"

namespace zk::test {
namespace {

using namespace std::chrono_literals;

// The condition is tested before the clock, so it runs at least once even with a zero limit.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Sends one probe through the relay and says whether its echo came back.
bool round_trip(Peer& client, const SocketAddress& relay, uint32_t seq, std::chrono::milliseconds wait) {
  // Arrivals pile up over a client's life, so the wait is for one more than it has now. The
  // sequence number of what comes back is not compared.
  const size_t before = client.arrivals().size();
  client.send(Probe{seq, 0, now_ns(), 0}, relay);
  return client.wait_for(before + 1, wait);
}

// Two clients fill the cap, a third is turned away, and the same third client succeeds once the
// first two have timed out.
TEST(RelayClients, PastTheCapNewClientsAreRefusedUntilIdleOnesAreForgotten) {
  auto server = Peer::bind(SocketAddress::loopback_v4(0), true);
  RelaySettings settings;
  settings.server = server->address();
  settings.max_clients = 2;
  settings.idle_timeout = 500ms;
  auto started = Relay::start(settings);
  ASSERT_TRUE(started) << started.error().message;
  Relay& relay = **started;
  const SocketAddress at = relay.listen_address();

  std::unique_ptr<Peer> clients[3];
  // Port 0 gives each peer a port of its own, so the relay sees three distinct sources.
  for (auto& c : clients) c = Peer::bind(SocketAddress::loopback_v4(0), false);
  EXPECT_TRUE(round_trip(*clients[0], at, 0, 1s));
  EXPECT_TRUE(round_trip(*clients[1], at, 0, 1s));
  // The 150 ms wait is well under the 500 ms idle timeout, so the first two clients should still
  // hold their places when the third tries.
  EXPECT_FALSE(round_trip(*clients[2], at, 0, 150ms)) << "a third client got through a cap of two";
  EXPECT_EQ(relay.stats().clients, 2u);
  EXPECT_EQ(relay.stats().clients_refused, 1u);
  // The refused probe must not have reached the server either.
  EXPECT_EQ(server->arrivals().size(), 2u);

  // Silent for the idle timeout, both are forgotten with their sockets...
  ASSERT_TRUE(eventually([&] { return relay.stats().clients == 0; }, 3s));
  EXPECT_EQ(relay.stats().clients_forgotten, 2u);
  // ...and the refused one now gets through.
  EXPECT_TRUE(round_trip(*clients[2], at, 1, 1s));
  // Two at first and one after the timeout; the refusal does not count as an opening.
  EXPECT_EQ(relay.stats().clients_opened, 3u);
}

// Past `max_waiting` datagrams on their way, new ones are dropped and counted;
// the line drains and takes new ones again.
TEST(RelayClients, PastTheWaitingCapDatagramsAreDroppedAsOverflow) {
  // No echo here: the test looks at the upstream direction alone.
  auto server = Peer::bind(SocketAddress::loopback_v4(0), false);
  auto client = Peer::bind(SocketAddress::loopback_v4(0), false);
  RelaySettings settings;
  settings.server = server->address();
  // The delay must outlast the burst below, so that none of the first ten leaves and frees a place
  // while the other probes are still coming in.
  settings.up = *LinkProfile::parse("300ms");
  settings.max_waiting = 10;
  auto relay = Relay::start(settings);
  ASSERT_TRUE(relay) << relay.error().message;
  for (uint32_t i = 0; i < 30; ++i) client->send(Probe{i, 0, now_ns(), 0}, (*relay)->listen_address());
  // Overflow is final only when the relay has read the whole burst: 30 received less 10 places
  // gives 20 dropped.
  ASSERT_TRUE(eventually([&] { return (*relay)->stats().up.received == 30; }, 2s));
  EXPECT_EQ((*relay)->stats().up.overflow, 20u);
  // All ten must be out before the next probe is sent, or it could meet a full line and be dropped
  // as well.
  ASSERT_TRUE(server->wait_for(10, 2s));
  client->send(Probe{30, 0, now_ns(), 0}, (*relay)->listen_address());
  ASSERT_TRUE(server->wait_for(11, 2s));
  // Gives any datagram beyond the expected eleven time to show up, since wait_for returns as soon
  // as the count is reached.
  std::this_thread::sleep_for(50ms);
  const auto arrivals = server->arrivals();
  ASSERT_EQ(arrivals.size(), 11u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(arrivals[i].probe.seq, i) << "the first ten got in";
  EXPECT_EQ(arrivals[10].probe.seq, 30u);
}

// A client that keeps talking is not forgotten, however long it runs.
TEST(RelayClients, ATalkingClientIsKept) {
  auto server = Peer::bind(SocketAddress::loopback_v4(0), true);
  RelaySettings settings;
  settings.server = server->address();
  // Ten rounds with 60 ms pauses last at least 600 ms, three times this timeout, while each single
  // silence stays well below it.
  settings.idle_timeout = 200ms;
  auto relay = Relay::start(settings);
  ASSERT_TRUE(relay) << relay.error().message;
  auto client = Peer::bind(SocketAddress::loopback_v4(0), false);
  for (uint32_t i = 0; i < 10; ++i) {
    ASSERT_TRUE(round_trip(*client, (*relay)->listen_address(), i, 1s));
    std::this_thread::sleep_for(60ms);
  }
  EXPECT_EQ((*relay)->stats().clients_opened, 1u);
  EXPECT_EQ((*relay)->stats().clients_forgotten, 0u);
  // One source address across all ten probes shows that the client kept the same upstream socket
  // throughout.
  std::set<std::string> sources;
  for (const Arrival& a : server->arrivals()) sources.insert(a.from.to_string());
  EXPECT_EQ(sources.size(), 1u);
}

TEST(RelayClients, RelaysBetweenAndAcrossAddressFamilies) {
  const SocketAddress v4 = SocketAddress::loopback_v4(0);
  const SocketAddress v6 = *SocketAddress::parse("[::1]:0");
  if (!Peer::bind(v6, false)) GTEST_SKIP() << "no IPv6 loopback here";
  struct Case {
    const char* name;
    SocketAddress listen, server;
  };
  // The client binds in the listening family and the server in its own, so the last two cases make
  // the relay cross from one family to the other.
  for (const Case& c : {Case{"v6 to v6", v6, v6}, Case{"v4 to v6", v4, v6}, Case{"v6 to v4", v6, v4}}) {
    SCOPED_TRACE(c.name);
    auto server = Peer::bind(c.server, true);
    auto client = Peer::bind(c.listen, false);
    RelaySettings settings;
    settings.listen = c.listen;
    settings.server = server->address();
    // A delay on the way back gives the last check something to measure: a reply must take at
    // least 5 ms from the server's stamp to the client.
    settings.down = *LinkProfile::parse("5ms");
    auto relay = Relay::start(settings);
    ASSERT_TRUE(relay) << relay.error().message;
    EXPECT_EQ((*relay)->listen_address().is_ipv6(), c.listen.is_ipv6());
    // Port 0 was asked for, so the relay has to report the port it really got.
    EXPECT_NE((*relay)->listen_address().port(), 0);
    ASSERT_TRUE(round_trip(*client, (*relay)->listen_address(), 0, 1s));
    // The server sees a source of its own family, on loopback.
    const SocketAddress source = server->arrivals().at(0).from;
    EXPECT_EQ(source.is_ipv6(), c.server.is_ipv6());
    EXPECT_TRUE(source.to_string().starts_with(c.server.is_ipv6() ? "[::1]:" : "127.0.0.1:")) << source;
    const Arrival back = client->arrivals().at(0);
    // The client must see replies come from the address it wrote to, not from the server or the
    // upstream socket.
    EXPECT_EQ(back.from, (*relay)->listen_address());
    EXPECT_GE(double(back.at_ns - back.probe.echoed_ns) / 1e6, 5.0);
  }
}

// Two failures at start: a server address with port 0, and a listening port that is already in
// use.
TEST(RelayClients, RefusesWhatItCannotStart) {
  RelaySettings no_port;
  no_port.server = SocketAddress::loopback_v4(0);
  EXPECT_FALSE(Relay::start(no_port));

  // This peer stays alive to the end of the test, which keeps its port occupied while the relay
  // tries to bind it.
  auto taken = Peer::bind(SocketAddress::loopback_v4(0), false);
  RelaySettings busy;
  // Nothing has to answer at this address; a nonzero port gets past the case above, leaving the
  // listening address as the reason to fail.
  busy.server = SocketAddress::loopback_v4(9);
  busy.listen = taken->address();
  const auto relay = Relay::start(busy);
  ASSERT_FALSE(relay);
  // The message must name the address, so that a user can tell which one was busy.
  EXPECT_NE(relay.error().message.find(taken->address().to_string()), std::string::npos) << relay.error().message;
}

}  // namespace
}  // namespace zk::test
