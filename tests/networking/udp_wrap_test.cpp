// The 16-bit wraps through real UDP: a reliable sender keeps going past 65536
// sequence numbers (and, on an ordered stream, past 65536 stream indexes)
// while every 97th datagram is lost on the way, and acknowledgements come back
// only inside the peer's own reliable packets, over the socket.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <numeric>

#include "support/net/udp_pair.h"

namespace zk {
namespace {
using namespace std::chrono_literals;

constexpr uint8_t main_marker = 0x4d;
constexpr uint8_t tail_marker = 0x54;
constexpr uint8_t reply_marker = 0x52;
constexpr uint32_t batch = 16;  // well under the 33 one acknowledgement covers

struct WrapCase {
  const char* name;
  Ordering ordering;
  uint32_t count;
};
// Test names and failure messages show the case by name.
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class UdpWrapTest : public testing::TestWithParam<WrapCase> {};

TEST_P(UdpWrapTest, EveryMessageArrivesExactlyOnceAcrossTheWrap) {
  const WrapCase& c = GetParam();
  ASSERT_GT(c.count, 65536u) << "the case must cross the wrap";
  test::DroppingSocket* loss = nullptr;
  test::Endpoint a = test::make_endpoint(&loss);
  test::Endpoint b = test::make_endpoint(nullptr);
  ASSERT_TRUE(a.transport && b.transport);
  // Each end knows the other, as a server knows a player after its join.
  a.packets.send(OutgoingPacket::validated(b.address));
  b.packets.send(OutgoingPacket::validated(a.address));
  a.transport->poll(Clock::now());
  b.transport->poll(Clock::now());

  std::vector<int64_t> got;
  got.reserve(c.count);
  uint32_t next = 0, tail = 0;
  Instant now = Clock::now();
  loss->dropping = true;
  const uint32_t max_rounds = c.count / batch + 4000;
  uint32_t round = 0;
  for (; round < max_rounds; ++round) {
    if (next < c.count) {
      for (uint32_t k = 0; k < batch && next < c.count; ++k)
        a.packets.send({b.address, test::numbered(main_marker, next++), Delivery::reliable, c.ordering});
    } else {
      // The last losses are re-sent only once the peer acknowledges 33 newer
      // packets, so unordered filler follows, over a clean line.
      loss->dropping = false;
      a.transport->poll(now);  // the last reply's acknowledgements
      auto info = a.transport->connection(b.address);
      if (got.size() >= c.count && info && info->in_flight == 0) break;
      a.packets.send({b.address, test::numbered(tail_marker, tail++), Delivery::reliable, Ordering::none()});
    }
    a.transport->poll(now);  // takes the last reply (and its acknowledgements), then sends
    b.packets.send({a.address, test::numbered(reply_marker, round), Delivery::reliable, Ordering::none()});
    b.transport->poll(now);  // receives this round's datagrams, then replies
    for (const TransportEvent& e : b.take_events()) {
      if (e.kind != TransportEvent::Kind::packet) continue;
      if (int64_t n = test::number_of(e.packet.payload, main_marker); n >= 0) got.push_back(n);
    }
    a.take_events();
    now += 1ms;
  }
  ASSERT_LT(round, max_rounds) << "still " << a.transport->connection(b.address)->in_flight << " in flight, "
                               << got.size() << " of " << c.count << " delivered";
  EXPECT_GT(loss->dropped, 600u) << "losses on both sides of the wrap";

  std::vector<int64_t> expected(c.count);
  std::iota(expected.begin(), expected.end(), 0);
  if (c.ordering.mode != OrderingMode::ordered) std::sort(got.begin(), got.end());
  // Ordered: exactly the sending order. Unordered: each once; a duplicate would
  // mean an acknowledgement got lost in the window across the wrap.
  EXPECT_TRUE(got == expected) << "first difference at "
                               << (std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first -
                                   got.begin());

  auto info = a.transport->connection(b.address);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->established);
  EXPECT_EQ(info->in_flight, 0u);
  EXPECT_EQ(info->newest_acked, uint16_t(info->local_sequence - 1));
  // Sequence numbers used: every message, every resend, every filler; past 65536.
  EXPECT_EQ(info->local_sequence, uint16_t(c.count + loss->dropped + tail));
}

INSTANTIATE_TEST_SUITE_P(RealUdp, UdpWrapTest,
                         testing::Values(WrapCase{"ReliableUnordered", Ordering::none(), 70000},
                                         WrapCase{"ReliableOrdered", Ordering::ordered(7), 67000},
                                         WrapCase{"ReliableOrderedDefaultStream", Ordering::ordered(), 66000}),
                         [](const testing::TestParamInfo<WrapCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zk
