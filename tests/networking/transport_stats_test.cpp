// What the transport measures per connection: the round trip from
// acknowledgements, resends against an injected loss, and the traffic counters.
// Two transports on loopback; the test's manual clock stands for the network's
// delay: each way takes half of a known round trip, with a known jitter.
#include <gtest/gtest.h>

#include "support/net/lossy_socket.h"
#include "support/net/transport_harness.h"

namespace zk {
namespace {
using namespace test;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Ends {
  explicit Ends(double drop, uint32_t seed, bool know_each_other = true) {
    auto inner = bind_loopback();
    a_fd = inner->fd();
    auto lossy_socket = std::make_unique<LossySocket>(std::move(inner), Faults{drop, 0, 0}, seed);
    lossy = lossy_socket.get();
    a_address = lossy->local_address();
    auto ha = make_transport(std::move(lossy_socket));
    a = std::move(ha.transport);
    a_packets = std::move(ha.packets);
    auto b_socket = bind_loopback();
    b_fd = b_socket->fd();
    b_address = b_socket->local_address();
    auto hb = make_transport(std::move(b_socket));
    b = std::move(hb.transport);
    b_packets = std::move(hb.packets);
    if (!know_each_other) return;
    // Each end knows the other, as a server knows a player after its join.
    a_packets.send(OutgoingPacket::validated(b_address));
    b_packets.send(OutgoingPacket::validated(a_address));
    a->poll(now);
    b->poll(now);
  }

  // A sends a reliable packet; after half the round trip B takes it in and
  // answers with one of its own (which carries the acknowledgement); after the
  // other half A takes the answer in.
  void round(Clock::duration rtt) {
    a_packets.send({b_address, {1, 2, 3, 4}, Delivery::reliable, Ordering::none()});
    const size_t dropped = lossy->counts().dropped;
    a->poll(now);
    now += rtt / 2;
    // Loopback delivers at once; the wait only covers a slow scheduler.
    if (lossy->counts().dropped == dropped) wait_readable(b_fd, std::chrono::milliseconds(200));
    b_packets.send({a_address, {5, 6}, Delivery::reliable, Ordering::none()});
    b->poll(now);
    now += rtt - rtt / 2;
    wait_readable(a_fd, std::chrono::milliseconds(200));
    a->poll(now);
  }

  Instant now = Instant{} + std::chrono::hours(1);
  LossySocket* lossy = nullptr;
  int a_fd = -1, b_fd = -1;
  SocketAddress a_address, b_address;
  std::unique_ptr<Transport> a, b;
  Sender<OutgoingPacket> a_packets, b_packets;
};

TEST(TransportStats, SmoothedRoundTripFollowsTcpRules) {
  struct Case {
    std::vector<int> samples_ms;
    double srtt_ms, rttvar_ms;
  };
  // First: srtt = r, rttvar = r/2; then rttvar = 3/4 rttvar + 1/4 |srtt - r|, srtt = 7/8 srtt + 1/8 r.
  const std::vector<Case> cases = {
      {{100}, 100, 50},
      {{100, 100}, 100, 37.5},
      {{100, 200}, 112.5, 62.5},
      {{80, 40, 40}, 70.625, 38.75},
  };
  for (const Case& c : cases) {
    ConnectionStats s;
    for (int r : c.samples_ms) s.add_rtt_sample(std::chrono::milliseconds(r));
    EXPECT_TRUE(s.has_rtt);
    EXPECT_NEAR(ms(s.srtt), c.srtt_ms, 1e-6) << c.samples_ms.size() << " samples";
    EXPECT_NEAR(ms(s.rttvar), c.rttvar_ms, 1e-6) << c.samples_ms.size() << " samples";
  }
}

TEST(TransportStats, RoundTripLandsOnTheAddedDelay) {
  Ends ends(0.0, 1);
  // 40 ms and 60 ms in turn: 50 ms on average, 10 ms from it each time.
  for (int i = 0; i < 100; ++i) ends.round(std::chrono::milliseconds(i % 2 ? 60 : 40));
  auto stats = ends.a->connection_stats(ends.b_address);
  ASSERT_TRUE(stats);
  ASSERT_TRUE(stats->has_rtt);
  EXPECT_NEAR(ms(stats->srtt), 50.0, 3.0);
  EXPECT_NEAR(ms(stats->rttvar), 10.0, 3.0);
  EXPECT_EQ(stats->resent, 0u);
  EXPECT_EQ(stats->reliable_sent, 100u);
  EXPECT_LE(stats->in_flight, 1u);
  // Every datagram A sent reached B and the other way round, with its bytes.
  auto b_stats = ends.b->connection_stats(ends.a_address);
  ASSERT_TRUE(b_stats);
  EXPECT_EQ(stats->datagrams_sent, b_stats->datagrams_received);
  EXPECT_EQ(stats->bytes_sent, b_stats->bytes_received);
  EXPECT_EQ(b_stats->datagrams_sent, stats->datagrams_received);
  EXPECT_EQ(b_stats->bytes_sent, stats->bytes_received);
  EXPECT_GE(stats->datagrams_sent, 100u);
}

TEST(TransportStats, ResendsFollowTheInjectedLoss) {
  for (double drop : {0.05, 0.2}) {
    Ends ends(drop, 7);
    for (int i = 0; i < 800; ++i) ends.round(std::chrono::milliseconds(50));
    auto stats = ends.a->connection_stats(ends.b_address);
    ASSERT_TRUE(stats);
    const double resent = double(stats->resent) / double(stats->reliable_sent);
    EXPECT_NEAR(resent, drop, 0.04) << "drop " << drop;
    // Resends are not timed, so the lost packets do not stretch the round trip.
    EXPECT_NEAR(ms(stats->srtt), 50.0, 1.0) << "drop " << drop;
    auto b_stats = ends.b->connection_stats(ends.a_address);
    ASSERT_TRUE(b_stats);
    EXPECT_EQ(stats->datagrams_sent - ends.lossy->counts().dropped, b_stats->datagrams_received);
  }
}

TEST(TransportStats, NoFigureForAStranger) {
  Ends ends(0.0, 1, false);
  EXPECT_FALSE(ends.a->connection_stats(ends.b_address));
  std::vector<PeerStats> all{{ends.a_address, {}}};
  ends.a->connection_stats(all);
  EXPECT_TRUE(all.empty());
}

}  // namespace
}  // namespace zk
