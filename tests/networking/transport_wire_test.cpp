// Wire-exact behaviour of the transport over real loopback UDP: the bytes it
// sends, what it accepts and rejects, and acknowledgements.
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/log_capture.h"
#include "messages/messages.h"
#include "support/net/transport_harness.h"

namespace zk {
namespace {
using namespace test;

// Nine bytes are the 5-byte base header, which is the two-byte protocol identifier, then packet
// type, delivery and ordering codes, followed by the 4-byte message. With delivery and ordering
// both 0 no further header comes between them.
TEST(TransportWireTest, HeartbeatMessageUnreliableIsTheNineByteExample) {
  Harness h;
  h.send(encode(ClientMessage::Heartbeat), Delivery::unreliable);
  EXPECT_EQ(to_hex(h.peer_receives()), "54 09 00 00 00 01 00 00 00");
}

// Seventeen bytes are 5 of base header, 8 of acknowledgement header and 4 of message. The
// acknowledgement header holds the sequence number, the newest sequence received and 32 bits for
// the ones before it. Before anything has been received the newest is written as ff ff, so the
// second send differs from the first just in its sequence number, 00 01.
TEST(TransportWireTest, FirstReliablePacketIsTheSeventeenByteConnectExample) {
  Harness h;
  h.send(encode(ClientMessage::Connect), Delivery::reliable);
  EXPECT_EQ(to_hex(h.peer_receives()), "54 09 00 01 00 00 00 ff ff 00 00 00 00 00 00 00 00");
  h.send(encode(ClientMessage::Connect), Delivery::reliable);
  EXPECT_EQ(to_hex(h.peer_receives()), "54 09 00 01 00 00 01 ff ff 00 00 00 00 00 00 00 00");
}

TEST(TransportWireTest, AcceptedDatagramsDeliverTheirPayloads) {
  struct Case {
    const char* name;
    std::vector<uint8_t> datagram;
    std::vector<std::string> events;
  } cases[] = {
      {"unreliable, exactly the base header", hex("54 09 00 00 00"), {"packet"}},
      {"unreliable with payload", hex("54 09 00 00 00 01 00 00 00"), {"packet 01 00 00 00"}},
      {"unreliable ordered carries no stream header", hex("54 09 00 00 02 aa"), {"packet aa"}},
      {"unreliable sequenced", hex("54 09 00 00 01 00 00 07 bb"), {"packet bb"}},
      {"reliable, exactly 13 bytes", reliable(0, 65535, 0), {"packet"}},
      {"reliable with payload", reliable(0, 65535, 0, "00 00 00 00"), {"packet 00 00 00 00"}},
      {"transport heartbeat delivers nothing", hex("54 09 02 00 00"), {}},
      {"datagram longer than the receive buffer is cut",
       [] {
         auto d = hex("54 09 00 00 00");
         // The datagram grows to 2005 bytes, but the receive buffer takes 1452. Less the 5 header
         // bytes, 1447 payload bytes are delivered, and the cut raises no error.
         d.resize(5 + 2000, 0xee);
         return d;
       }(),
       {"packet " + to_hex(std::vector<uint8_t>(1452 - 5, 0xee))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.validate();  // a peer the game knows, as after its join
    log::Capture cap;
    h.peer_sends(c.datagram);
    EXPECT_EQ(h.event_texts(), c.events);
    EXPECT_EQ(cap.count(log::Level::error), 0u);
    auto info = h.transport->connection(h.peer_address);
    ASSERT_TRUE(info);
    // Holds for the transport heartbeat too, which raises no event but still refreshes the
    // connection.
    EXPECT_EQ(info->last_heard, h.now);
  }
}

// The game is told how each payload came: its source, delivery mode and the
// ordering with the stream number read from the wire (none without a stream header).
TEST(TransportWireTest, DeliveredPacketsCarryTheirSourceDeliveryAndOrdering) {
  // A fragment 0 with a count of 1 completes its packet at once. Its base header has ordering code
  // 2, yet fragments carry no stream header, so the packet must arrive as ordered with no stream
  // number.
  std::vector<uint8_t> fragment0{0x54, 0x09, 0x01, 0x01, 0x02};
  wire::put_fragment(fragment0, {0, 0, 1});
  wire::put_ack(fragment0, {0, 65535, 0});
  fragment0.push_back(0xf0);
  struct Case {
    const char* name;
    std::vector<uint8_t> datagram;
    Delivery delivery;
    Ordering ordering;
  } cases[] = {
      {"unreliable, no ordering", hex("54 09 00 00 00 a1"), Delivery::unreliable, Ordering::none()},
      {"unreliable sequenced", hex("54 09 00 00 01 00 03 07 a2"), Delivery::unreliable, Ordering::sequenced(7)},
      {"unreliable ordered", hex("54 09 00 00 02 a3"), Delivery::unreliable, Ordering::ordered()},
      {"reliable, no ordering", reliable(0, 65535, 0, "a4"), Delivery::reliable, Ordering::none()},
      {"reliable sequenced", reliable(0, 65535, 0, "00 00 09 a5", 1), Delivery::reliable, Ordering::sequenced(9)},
      {"reliable ordered", reliable(0, 65535, 0, "00 00 ff a6", 2), Delivery::reliable, Ordering::ordered(255)},
      {"reassembled fragments", fragment0, Delivery::reliable, Ordering::ordered()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.validate();  // a peer the game knows, as after its join
    h.peer_sends(c.datagram);
    auto events = h.events();
    ASSERT_EQ(events.size(), 1u);
    const Packet& p = events[0].packet;
    EXPECT_EQ(events[0].kind, TransportEvent::Kind::packet);
    EXPECT_EQ(events[0].address, h.peer_address);
    EXPECT_EQ(p.source, h.peer_address);
    EXPECT_EQ(p.delivery, c.delivery);
    EXPECT_EQ(p.ordering, c.ordering);
    // Each datagram in the table ends in a single payload byte, so its last byte is the whole
    // expected payload. A header byte left in the payload would make the comparison fail.
    EXPECT_EQ(p.payload, std::vector<uint8_t>{c.datagram.back()});
  }
}

TEST(TransportWireTest, RejectedDatagramsAreLoggedDeliverNothingAndStillCountAsHeard) {
  struct Case {
    const char* name;
    std::vector<uint8_t> datagram;
  } cases[] = {
      {"shorter than the base header", hex("54 09 00 00")},
      {"little-endian protocol identifier", hex("09 54 00 00 00 01 00 00 00")},
      {"packet type above 2", hex("54 09 03 00 00")},
      {"delivery code above 1", hex("54 09 00 02 00")},
      {"ordering code above 2", hex("54 09 00 00 03")},
      {"reliable of 12 bytes", hex("54 09 00 01 00 00 00 ff ff 00 00 00")},
      {"unreliable sequenced of 7 bytes", hex("54 09 00 00 01 00 00")},
      {"reliable sequenced of 15 bytes", reliable(0, 65535, 0, "00 00", 1)},
      {"reliable ordered of 15 bytes", reliable(0, 65535, 0, "00 00", 2)},
      {"fragment with a count of 0", hex("54 09 01 01 00 00 00 00 00 00 00 ff ff 00 00 00 00 aa")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransportSettings s;
    // The timeout must lie between the 1 s since the rejected datagram and the 2.5 s since the
    // first one. Otherwise the connection would survive, or vanish, whether or not the rejected
    // datagram had refreshed it.
    s.idle_timeout = 2s;
    Harness h(s);
    h.validate();                         // a peer the game knows, as after its join
    h.peer_sends(hex("54 09 02 00 00"));  // make the connection
    h.advance(1500ms);
    // Capturing starts once the connection exists, so the single error expected below can come
    // just from the rejected datagram.
    log::Capture cap;
    h.peer_sends(c.datagram);
    auto errors = cap.texts(log::Level::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Error occured processing incomming packet: ", 0), 0u) << errors[0];
    EXPECT_EQ(h.event_texts(), std::vector<std::string>{});
    h.advance(1000ms);  // 2.5 s after the first datagram, 1 s after the rejected one
    // Polling at the new time lets an idle connection expire before it is looked up.
    h.poll();
    auto info = h.transport->connection(h.peer_address);
    ASSERT_TRUE(info) << "a rejected datagram must refresh last-heard";
    EXPECT_EQ(info->last_heard, h.now - 1000ms);
  }
}

// The first datagram has 2 bytes after the base header, too few for the 4-byte fragment header.
// The second has a full one (sequence 0, index 0, count 2), but index 0 must also carry the 8-byte
// acknowledgement header and just 3 bytes follow. Unlike a readable fragment with bad values,
// neither is logged at any level, though both still create the connection.
TEST(TransportWireTest, UnreadableFragmentHeaderIsDroppedWithoutALogLine) {
  for (const char* bytes : {"54 09 01 01 00 00 00", "54 09 01 01 00 00 00 00 02 00 00 00"}) {
    SCOPED_TRACE(bytes);
    Harness h;
    log::Capture cap;
    h.peer_sends(hex(bytes));
    EXPECT_EQ(cap.lines().size(), 0u);
    EXPECT_EQ(h.event_texts(), std::vector<std::string>{});
    EXPECT_TRUE(h.transport->connection(h.peer_address));
  }
}

// An empty datagram fails earlier than a malformed one: the error has a different prefix, and no
// connection is made for the sender.
TEST(TransportWireTest, EmptyDatagramIsLoggedAndNotHeard) {
  Harness h;
  log::Capture cap;
  h.peer_sends({});
  auto errors = cap.texts(log::Level::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Error processing packet: ", 0), 0u) << errors[0];
  EXPECT_FALSE(h.transport->connection(h.peer_address));
}

TEST(TransportWireTest, ThirteenByteReliableProcessesItsAcknowledgement) {
  Harness h;
  h.send(hex("aa"), Delivery::reliable);
  ASSERT_EQ(h.transport->connection(h.peer_address)->in_flight, 1u);
  // Sequence 0, acknowledging 0, with no payload. It clears the one packet in flight and still
  // reaches the game as an empty packet. Since a packet has already gone out, hearing the peer
  // raises connect first.
  h.peer_sends(reliable(0, 0, 0));
  EXPECT_EQ(h.event_texts(), (std::vector<std::string>{"connect", "packet"}));
  EXPECT_EQ(h.transport->connection(h.peer_address)->in_flight, 0u);
}

TEST(TransportWireTest, AckBitsFiveForgetTenNineAndSeven) {
  Harness h;
  h.validate();  // a peer the game knows, as after its join
  // Queues sequence numbers 0 to 10; the one poll below must send them all before the
  // acknowledgements are tried.
  for (int i = 0; i <= 10; ++i) h.packets.send({h.peer_address, {uint8_t(i)}, Delivery::reliable, {}});
  h.poll();
  ASSERT_EQ(h.transport->connection(h.peer_address)->in_flight, 11u);
  // Bit n stands for the newest acknowledged number minus 1 minus n. Here 5 is binary 101, so bit
  // 0 names 9 and bit 2 names 7; with 10 itself, 11 in flight become 8.
  h.peer_sends(reliable(0, 10, 5));
  EXPECT_EQ(h.transport->connection(h.peer_address)->in_flight, 8u);  // 10, 9, 7 gone
  // Acknowledging 8 and 7..0 leaves nothing only if 10 and 9 were the ones forgotten.
  h.peer_sends(reliable(1, 8, 0xff));
  EXPECT_EQ(h.transport->connection(h.peer_address)->in_flight, 0u);
}

TEST(TransportWireTest, OutgoingAckHeaderReflectsTheReceivedWindow) {
  // The header names the newest sequence received, and bit n is set if the number n + 1 before it
  // arrived. For 0, 1, 3 the newest is 3: 2 is missing, while 1 and 0 set bits 1 and 2, giving 6.
  // Distances are taken modulo 65536, so 65514 is 31 before 9 and sets bit 30, which is 40 00 00
  // 00.
  struct Case {
    std::vector<uint16_t> received;
    const char* ack_header;  // bytes 5..12 of the next reliable datagram
  } cases[] = {
      {{}, "00 00 ff ff 00 00 00 00"},
      {{0}, "00 00 00 00 00 00 00 00"},
      {{0, 1, 3}, "00 00 00 03 00 00 00 06"},
      {{3, 1, 0}, "00 00 00 03 00 00 00 06"},  // arrival order does not matter
      {{0, 0}, "00 00 00 00 00 00 00 00"},     // a duplicate changes nothing
      {{0, 32}, "00 00 00 20 80 00 00 00"},    // 0 is bit 31
      {{0, 33}, "00 00 00 21 00 00 00 00"},    // 0 fell out of the window
      {{5, 0}, "00 00 00 05 00 00 00 10"},     // 0 is still in the window: bit 4
      // Across the wrap 65514 and 9 are both in the window; a ring indexed
      // modulo 33 would keep them in one slot and forget 65514.
      {{65514, 9}, "00 00 00 09 40 00 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ack_header);
    Harness h;
    for (uint16_t s : c.received) h.peer_sends(reliable(s, 65535, 0));
    h.send(hex("01"), Delivery::reliable);
    auto d = h.peer_receives();
    ASSERT_EQ(d.size(), 14u);
    EXPECT_EQ(to_hex(std::span(d).subspan(5, 8)), c.ack_header);
  }
}

// A repeated sequence number does not hold back a packet without ordering. On an ordered stream it
// is the stream index that discards repeats, so messages sent this way must tolerate arriving
// twice.
TEST(TransportWireTest, ReliableUnorderedReceivedTwiceIsDeliveredTwice) {
  Harness h;
  h.peer_sends(reliable(0, 65535, 0, "00 00 00 00"));
  h.peer_sends(reliable(0, 65535, 0, "00 00 00 00"));
  EXPECT_EQ(h.event_texts(), (std::vector<std::string>{"packet 00 00 00 00", "packet 00 00 00 00"}));
}

TEST(TransportWireTest, UnreliablePayloadAboveReceiveBufferIsRefused) {
  // The limit counts the payload without its header: 1452 bytes go out, 1453 are refused. An
  // unreliable payload over the limit is not split into fragments as a reliable one is.
  for (size_t size : {size_t(1452), size_t(1453)}) {
    SCOPED_TRACE(size);
    Harness h;
    log::Capture cap;
    h.send(std::vector<uint8_t>(size, 1), Delivery::unreliable);
    bool refused = size > 1452;
    EXPECT_EQ(h.peer_has_nothing(), refused);
    auto errors = cap.texts(log::Level::error);
    ASSERT_EQ(errors.size(), refused ? 1u : 0u);
    if (refused) {
      EXPECT_EQ(errors[0].rfind("Error occured processing user packet: ", 0), 0u) << errors[0];
    }
  }
}

TEST(TransportWireTest, SequenceNumbersWrapAt65536) {
  Harness h;
  h.validate();  // a peer the game knows, as after its join
  // Drives the core directly: 65537 reliable packets, each acknowledged at once.
  std::vector<uint8_t> buf(2048);
  uint16_t peer_seq = 0;
  for (uint32_t i = 0; i < 65537; ++i) {
    h.transport->send({h.peer_address, {0x42}, Delivery::reliable, {}}, h.now);
    // The acknowledged number is the low 16 bits of i, the sequence just sent, so no more than one
    // packet is in flight at a time.
    h.transport->receive_datagram(h.peer_address, reliable(peer_seq++, uint16_t(i), 0), h.now);
    // Emptying the peer's socket each round keeps its buffer from filling up, and leaves no old
    // datagram for the final receive to pick up by mistake.
    while (h.peer->recv_from(buf).status == Received::Status::datagram) {
    }
  }
  auto info = h.transport->connection(h.peer_address);
  ASSERT_TRUE(info);
  // After 65537 sends the next number is 65537 mod 65536 = 1. The last one sent, with i = 65536,
  // was 0 again, which is why the newest acknowledged is 0.
  EXPECT_EQ(info->local_sequence, 1);
  EXPECT_EQ(info->newest_acked, 0);
  EXPECT_EQ(info->in_flight, 0u);
  EXPECT_EQ(info->newest_received, 0);  // the peer's 65537th packet wrapped too
  h.send(hex("01"), Delivery::reliable);
  auto last = h.peer_receives();
  ASSERT_GE(last.size(), 9u);
  EXPECT_EQ(to_hex(std::span(last).subspan(5, 4)), "00 01 00 00");
}

TEST(TransportWireTest, RunsOverIpv6Loopback) {
  std::error_code ec;
  auto a = UdpSocket::bind(*SocketAddress::parse("[::1]:0"), ec);
  // A machine without IPv6 skips here. Once the first bind has worked, a failure of the second is
  // a real one.
  if (!a) GTEST_SKIP() << "no IPv6 loopback here: " << ec.message();
  auto peer = UdpSocket::bind(*SocketAddress::parse("[::1]:0"), ec);
  ASSERT_TRUE(peer) << ec.message();
  // The descriptor and address are read now because the socket is moved into the transport below,
  // after which a no longer owns it.
  const int fd = a->fd();
  const SocketAddress a_addr = a->local_address();
  EXPECT_TRUE(a_addr.is_ipv6());
  TransportSettings client;
  client.accept_unknown_peers = false;  // it speaks first, as a client does
  auto h = make_transport(std::move(a), client);
  const Instant now{};
  h.packets.send({peer->local_address(), hex("01 00 00 00"), Delivery::unreliable, {}});
  h.transport->poll(now);
  ASSERT_TRUE(wait_readable(peer->fd(), 1000ms));
  std::vector<uint8_t> buf(64);
  Received r = peer->recv_from(buf);
  ASSERT_EQ(r.status, Received::Status::datagram);
  EXPECT_EQ(r.from, a_addr);
  EXPECT_EQ(to_hex(std::span(buf).first(r.size)), "54 09 00 00 00 01 00 00 00");

  // The call returns an error code, so false means the datagram was sent.
  ASSERT_FALSE(peer->send_to(hex("54 09 00 00 00 aa"), a_addr));
  ASSERT_TRUE(wait_readable(fd, 1000ms));
  h.transport->poll(now);
  auto e = h.events.try_recv();
  ASSERT_TRUE(e);
  // One datagram yields two events: the transport has already sent to this peer, so its first
  // answer raises connect, and the packet follows.
  EXPECT_EQ(describe(*e.value), "connect");
  e = h.events.try_recv();
  ASSERT_TRUE(e);
  EXPECT_EQ(describe(*e.value), "packet aa");
  EXPECT_EQ(e.value->packet.source, peer->local_address());
}

}  // namespace
}  // namespace zk
