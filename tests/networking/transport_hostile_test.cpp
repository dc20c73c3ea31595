// The transport facing traffic it did not ask for: strangers, floods, packets
// it cannot keep, memory a peer tries to make it hold; and the dual-stack
// socket that lets it reach other machines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/log_capture.h"
#include "support/net/transport_harness.h"
#include "transport/log_limiter.h"

namespace zk {
namespace {
using namespace test;

// Feeds hand-built datagrams to a transport held by a Harness, whose clock moves only when a test
// advances it, and checks events, connection counts, buffered bytes and log lines. Many tests
// lower the limits in TransportSettings so that a few small datagrams reach them. A second peer
// needs its own socket, so those tests send, wait and poll by hand. The builder here takes a
// sequence number, which is what gets acknowledged, and an index, which is the place in ordered
// stream 255; tests vary the two independently. The limiter, socket and address tests at the end
// use no harness.
std::vector<uint8_t> ordered_datagram(uint16_t seq, uint16_t index, std::string_view payload_hex = "") {
  auto d = reliable(seq, 65535, 0, "", uint8_t(OrderingMode::ordered));
  wire::put_stream(d, {index, 255});
  auto payload = hex(payload_hex);
  d.insert(d.end(), payload.begin(), payload.end());
  return d;
}

// The acknowledgement header of the next reliable packet the transport sends the peer.
wire::AckHeader next_ack(Harness& h) {
  h.send(hex("ee"), Delivery::reliable);
  auto d = h.peer_receives();
  EXPECT_GE(d.size(), 13u);
  return wire::read_ack(d.data() + wire::base_size);
}

TEST(TransportHostileTest, WithoutUnknownPeersAStrangerMakesNoConnectionAndNoEvent) {
  TransportSettings s;
  s.accept_unknown_peers = false;
  Harness h(s);
  h.peer_sends(hex("54 09 00 00 00 01"));
  h.peer_sends(reliable(0, 65535, 0, "02"));
  EXPECT_TRUE(h.events().empty());
  // Silence is not enough: no connection entry may be left behind either, or strangers could fill
  // the table without causing an event.
  EXPECT_EQ(h.transport->connection_count(), 0u);
  // Once we have sent to it, it is a peer like any other.
  h.send(hex("01"), Delivery::unreliable);
  h.peer_sends(hex("54 09 00 00 00 03"));
  // The connect comes first because this datagram completes contact in both directions. Nothing
  // from the two earlier datagrams surfaces afterwards.
  EXPECT_EQ(h.event_texts(), (std::vector<std::string>{"connect", "packet 03"}));
}

TEST(TransportHostileTest, AnOrderedPacketRefusedAsTooFarAheadIsNotAcknowledged) {
  TransportSettings s;
  s.ordered_window = 4;
  Harness h(s);
  h.validate();  // a peer the game knows, as after its join
  log::Capture cap;
  h.peer_sends(ordered_datagram(0, 9, "aa"));  // refused: 9 is beyond the window
  EXPECT_EQ(cap.count(log::Level::error), 1u);
  h.peer_sends(ordered_datagram(1, 0, "bb"));  // kept and delivered
  const wire::AckHeader ack = next_ack(h);
  EXPECT_EQ(ack.ack, 1);
  EXPECT_EQ(ack.bits & 1u, 0u) << "sequence 0 was refused, so it must be sent again";
  // Sent again later, within the window now, it is kept and acknowledged.
  h.peer_sends(ordered_datagram(2, 1, "cc"));
  EXPECT_EQ(h.event_texts(), (std::vector<std::string>{"packet bb", "connect", "packet cc"}));
}

// Empty payloads cost their bookkeeping: a bound in bytes holds whatever the
// payload size.
TEST(TransportHostileTest, BufferedEntriesAreChargedTheirBookkeepingAndReleasedWithTheConnection) {
  TransportSettings s;
  s.idle_timeout = 2s;
  s.buffered_entry_overhead = 64;
  s.connection_buffer_bytes = 64 * 10;
  Harness h(s);
  h.send(hex("01"), Delivery::unreliable);  // established once the peer speaks
  // The indexes start at 1, so index 0 stays missing and none of these can be delivered. The
  // payloads are empty, so each costs just the overhead of 64 bytes: ten fit into 640 and the
  // other ten are refused.
  for (uint16_t i = 1; i <= 20; ++i) h.peer_sends(ordered_datagram(i, i));
  EXPECT_EQ(h.transport->buffered_bytes(), 64u * 10);
  // Exactly the idle timeout, which is enough to end the connection; its share of the total must
  // go with it.
  h.advance(2s);
  h.poll();
  EXPECT_EQ(h.transport->connection_count(), 0u);
  EXPECT_EQ(h.transport->buffered_bytes(), 0u);
}

TEST(TransportHostileTest, BufferLimitsHoldPerUnestablishedConnectionAndInTotal) {
  TransportSettings s;
  s.buffered_entry_overhead = 64;
  s.unestablished_buffer_bytes = 64 * 3;
  s.total_buffer_bytes = 64 * 5;
  Harness h(s);
  auto second = bind_loopback();
  // Validated by the game but not heard from yet: unestablished.
  h.validate();
  h.packets.send(OutgoingPacket::validated(second->local_address()));
  for (uint16_t i = 1; i <= 8; ++i) h.peer_sends(ordered_datagram(i, i));
  EXPECT_EQ(h.transport->connection(h.peer_address)->buffered_bytes, 64u * 3)
      << "a connection not established gets a small bound";
  for (uint16_t i = 1; i <= 8; ++i) {
    ASSERT_FALSE(second->send_to(ordered_datagram(i, i), h.address));
    ASSERT_TRUE(wait_readable(h.socket->fd(), 1000ms));
    h.poll();
  }
  EXPECT_EQ(h.transport->buffered_bytes(), 64u * 5) << "all connections together stay within the total";
}

// A stranger has no buffers: what would need one (fragments, ordered packets
// ahead of their turn) is dropped unacknowledged, and its record stays the
// same size whatever it sends.
TEST(TransportHostileTest, AStrangerHoldsNothingForFragmentsOrStreams) {
  Harness h;
  auto fragment = [](uint16_t seq) {
    std::vector<uint8_t> d{0x54, 0x09, 0x01, 0x01, 0x00};
    wire::put_fragment(d, {seq, 1, 2});
    d.insert(d.end(), 1000, 0xab);
    return d;
  };
  for (uint16_t seq = 0; seq < 64; ++seq) h.peer_sends(fragment(seq));
  for (uint16_t i = 0; i < 8; ++i) h.peer_sends(ordered_datagram(i, i, "aa"));
  EXPECT_EQ(h.transport->buffered_bytes(), 0u);
  EXPECT_TRUE(h.events().empty()) << "nothing delivered, nothing counts as heard";
  EXPECT_EQ(h.transport->stranger_count(), 1u);
  EXPECT_EQ(h.transport->connection(h.peer_address)->newest_received, 65535) << "nothing acknowledged";
  // Validated, it takes the same packets as any connection.
  h.validate();
  h.peer_sends(ordered_datagram(0, 0, "bb"));
  EXPECT_EQ(h.event_texts(), std::vector<std::string>{"packet bb"});
}

TEST(TransportHostileTest, APollReadsAtMostItsBudgetAndTheRestFollowsInOrder) {
  TransportSettings s;
  s.max_datagrams_per_poll = 4;
  Harness h(s);
  for (uint8_t i = 0; i < 10; ++i)
    ASSERT_FALSE(h.peer->send_to(std::vector<uint8_t>{0x54, 0x09, 0, 0, 0, i}, h.address));
  ASSERT_TRUE(wait_readable(h.socket->fd(), 1000ms));
  std::this_thread::sleep_for(20ms);  // loopback delivers at once; let all ten land
  // Ten datagrams at four per poll are read as 4, 4 and 2. The result is true when the budget
  // ended the poll and false when the socket ran dry, so a caller knows to poll again.
  EXPECT_TRUE(h.transport->poll(h.now));
  // Reading the events also removes them, so the list below starts at packet 04.
  EXPECT_EQ(h.events().size(), 4u);
  EXPECT_TRUE(h.transport->poll(h.now));
  EXPECT_FALSE(h.transport->poll(h.now));
  std::vector<std::string> texts = h.event_texts();
  EXPECT_EQ(texts,
            (std::vector<std::string>{"packet 04", "packet 05", "packet 06", "packet 07", "packet 08", "packet 09"}));
}

TEST(TransportHostileTest, RepeatedRejectionsFromOneSourceLogOneLineASecondWithACount) {
  Harness h;
  log::Capture cap;
  // The first two bytes are swapped compared with the accepted datagrams above, so the protocol
  // check refuses each one.
  for (int i = 0; i < 50; ++i) h.peer_sends(hex("09 54 00 00 00"));
  EXPECT_EQ(cap.count(log::Level::error), 1u);
  h.advance(1s);
  // No new datagram arrives: the poll itself reports what was held back once the second is over.
  // Of 50 rejections one was logged at once, which leaves 49.
  h.poll();
  auto errors = cap.texts(log::Level::error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_THAT(errors[1], testing::StartsWith("Error occured processing incomming packet: wrong protocol identifier"));
  EXPECT_THAT(errors[1], testing::HasSubstr("49 more from " + h.peer_address.to_string()));
}

TEST(LogLimiterTest, FirstLineOfEachSecondPerKindAndSourceWithTheHeldBackCount) {
  // A table of two entries, which sources a and b fill.
  LogLimiter limiter(1s, 2);
  const Instant t0{};
  const auto a = SocketAddress::ipv4({10, 0, 0, 1}, 1), b = SocketAddress::ipv4({10, 0, 0, 2}, 1),
             c = SocketAddress::ipv4({10, 0, 0, 3}, 1);
  EXPECT_TRUE(limiter.admit("x", a, t0));
  EXPECT_FALSE(limiter.admit("x", a, t0 + 10ms));
  EXPECT_FALSE(limiter.admit("x", a, t0 + 20ms));
  EXPECT_TRUE(limiter.admit("x", b, t0 + 20ms)) << "another source has its own second";
  // Past the table's size, strangers share one entry.
  EXPECT_TRUE(limiter.admit("x", c, t0 + 30ms));
  // This address has never logged, yet it is refused: it falls into the shared entry, whose second
  // was started by c.
  EXPECT_FALSE(limiter.admit("x", SocketAddress::ipv4({10, 0, 0, 4}, 1), t0 + 30ms));
  // Exactly one second after the first line is late enough. The two refusals at 10 ms and 20 ms
  // come back as the count, which then starts again from zero.
  auto again = limiter.admit("x", a, t0 + 1s);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->suppressed, 2u);
  std::vector<size_t> reported;
  limiter.report_expired(t0 + 3s, [&](const char*, const std::optional<SocketAddress>& from, size_t n) {
    EXPECT_FALSE(from) << "only the shared entry held lines back";
    reported.push_back(n);
  });
  // The one line held back is the refusal at 30 ms in the shared entry, reported without an
  // address since it may stand for many sources.
  EXPECT_EQ(reported, std::vector<size_t>{1});
  EXPECT_EQ(limiter.entries(), 0u);
}

// The client's socket: every address of both families; IPv4 peers come and go
// as plain IPv4 addresses, never in their mapped IPv6 form.
TEST(DualStackSocketTest, ReachesIpv4AndIpv6PeersAndReportsIpv4PeersAsIpv4) {
  std::error_code ec;
  auto any = UdpSocket::bind_any(0, ec);
  ASSERT_TRUE(any) << ec.message();
  // Without IPv6 the socket falls back to another address, and the mapped form this test is about
  // cannot occur.
  if (!any->dual_stack()) GTEST_SKIP() << "this system has no IPv6: bound " << any->local_address();
  const uint16_t port = any->local_address().port();
  std::vector<uint8_t> buf(64);

  auto v4 = bind_loopback();
  // send_to returns an error code, so false means that the datagram was sent.
  ASSERT_FALSE(v4->send_to(hex("01"), SocketAddress::loopback_v4(port)));
  ASSERT_TRUE(wait_readable(any->fd(), 1000ms));
  Received r = any->recv_from(buf);
  ASSERT_EQ(r.status, Received::Status::datagram);
  EXPECT_EQ(r.from, v4->local_address());
  EXPECT_EQ(r.from.to_string().find("::ffff"), std::string::npos);
  // The reported address must also work as a destination: the reply goes to the plain IPv4 form
  // through the dual-stack socket.
  ASSERT_FALSE(any->send_to(hex("02"), r.from));
  ASSERT_TRUE(wait_readable(v4->fd(), 1000ms));
  EXPECT_EQ(v4->recv_from(buf).status, Received::Status::datagram);

  auto v6 = UdpSocket::bind(*SocketAddress::parse("[::1]:0"), ec);
  // The IPv4 half has already run by now; only the IPv6 half is skipped.
  if (!v6) GTEST_SKIP() << "no IPv6 loopback: " << ec.message();
  ASSERT_FALSE(v6->send_to(hex("03"), *SocketAddress::parse("[::1]:" + std::to_string(port))));
  ASSERT_TRUE(wait_readable(any->fd(), 1000ms));
  r = any->recv_from(buf);
  ASSERT_EQ(r.status, Received::Status::datagram);
  EXPECT_EQ(r.from, v6->local_address());
  ASSERT_FALSE(any->send_to(hex("04"), r.from));
  ASSERT_TRUE(wait_readable(v6->fd(), 1000ms));
}

TEST(SocketAddressTest, MappedIpv4IsCanonicallyIpv4) {
  const auto mapped = *SocketAddress::parse("[::ffff:192.0.2.7]:33333");
  EXPECT_TRUE(mapped.is_v4_mapped());
  EXPECT_EQ(mapped.canonical().to_string(), "192.0.2.7:33333");
  // Mapping the canonical form again gives the original back, so the conversion loses neither
  // address nor port.
  EXPECT_EQ(mapped.canonical().v4_mapped(), mapped);
  const auto v6 = *SocketAddress::parse("[2001:db8::1]:1");
  EXPECT_EQ(v6.canonical(), v6);
  EXPECT_TRUE(SocketAddress::unspecified_v6(0).is_unspecified());
  EXPECT_FALSE(v6.is_unspecified());
}

}  // namespace
}  // namespace zk
