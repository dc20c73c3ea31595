// Strangers: addresses heard from that the game has not validated. Each is a
// small fixed record, sent at most three times the bytes it sent (IP and UDP
// headers counted); the game's validation makes it a full connection that goes
// on with the same sequence numbers.
#include <gtest/gtest.h>

#include "messages/messages.h"
#include "support/net/transport_harness.h"

namespace zk {
namespace {
using namespace test;

constexpr size_t ipv4_headers = 28;

std::vector<uint8_t> with_zeros(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

// Everything the peer got, headers counted, and the last byte of each datagram.
struct Arrivals {
  size_t wire_bytes = 0;
  std::vector<std::vector<uint8_t>> datagrams;
};
Arrivals take_all(Harness& h) {
  Arrivals a;
  std::vector<uint8_t> buf(2048);
  while (wait_readable(h.peer->fd(), 20ms)) {
    Received r = h.peer->recv_from(buf);
    if (r.status != Received::Status::datagram) break;
    a.wire_bytes += r.size + ipv4_headers;
    a.datagrams.emplace_back(buf.begin(), buf.begin() + long(r.size));
  }
  return a;
}

TEST(StrangerBudgetTest, HeadersAreCountedAsTheFamilyTravels) {
  EXPECT_EQ(ip_udp_header_size(SocketAddress::loopback_v4(1)), 28u);
  EXPECT_EQ(ip_udp_header_size(*SocketAddress::parse("[::1]:1")), 48u);
  EXPECT_EQ(ip_udp_header_size(*SocketAddress::parse("[::ffff:192.0.2.7]:1")), 28u) << "IPv4 on a dual-stack socket";
}

// The server's reply to Connect: ConnectAck (17 bytes reliable), SpawnEntity
// (21) and the announcement (31): 94 bytes with headers for the first two,
// 153 for all three.
TEST(StrangerBudgetTest, WhatAConnectEarns) {
  struct Case {
    const char* name;
    std::vector<uint8_t> connect;
    size_t replies;  // of the three, in order
  } cases[] = {
      {"bare unreliable Connect: 9 bytes, 111 earned", hex("54 09 00 00 00 00 00 00 00"), 2},
      {"bare reliable Connect: 17 bytes, 135 earned", reliable(0, 65535, 0, "00 00 00 00"), 2},
      {"padded to 24 bytes: 156 earned", with_zeros(hex("54 09 00 00 00 00 00 00 00"), 24), 3},
      {"padded to 1200 bytes", with_zeros(hex("54 09 00 00 00 00 00 00 00"), 1200), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.peer_sends(c.connect);
    h.packets.send({h.peer_address, encode(ServerMessage(ConnectAck{})), Delivery::reliable, {}});
    h.packets.send({h.peer_address, encode(ServerMessage(SpawnEntity{EntityKind::Tank})), Delivery::reliable, {}});
    h.packets.send({h.peer_address, encode(ServerMessage(Announce{1, 7, 0x0102030405060708})), Delivery::reliable, {}});
    h.poll();
    const Arrivals got = take_all(h);
    ASSERT_EQ(got.datagrams.size(), c.replies);
    EXPECT_LE(got.wire_bytes, 3 * (c.connect.size() + ipv4_headers));
    EXPECT_EQ(h.transport->counters().over_budget, 3 - c.replies);
    for (size_t i = 0; i < got.datagrams.size(); ++i) {
      EXPECT_EQ(wire::read_ack(got.datagrams[i].data() + wire::base_size).sequence, i)
          << "a datagram not sent takes no sequence number";
      EXPECT_EQ(got.datagrams[i][13], i) << "the messages' tags, in order";
    }
  }
}

// Keep-alives count too: an established stranger gets them only while they fit.
TEST(StrangerBudgetTest, KeepAlivesComeOutOfTheSameBudget) {
  TransportSettings s;
  s.heartbeat_interval = 500ms;
  s.idle_timeout = 60s;
  Harness h(s);
  h.peer_sends(hex("54 09 00 00 00 00 00 00 00"));                  // 37 on the wire: 111 earned
  h.packets.send({h.peer_address, {1}, Delivery::unreliable, {}});  // 34: established
  h.poll();
  size_t wire = take_all(h).wire_bytes;
  for (int i = 0; i < 10; ++i) {
    h.advance(500ms);
    h.poll();
    wire += take_all(h).wire_bytes;
  }
  EXPECT_EQ(wire, 34u + 2 * 33) << "the reply and two keep-alives of 33 fit in 111";
  EXPECT_EQ(h.transport->counters().over_budget, 8u) << "one refused keep-alive an interval";
  // What the stranger sends earns more.
  h.peer_sends(hex("54 09 02 00 00"));
  h.advance(500ms);
  h.poll();
  EXPECT_EQ(take_all(h).datagrams.size(), 1u);
}

// A stranger is not remembered for resending, so nothing can make us send
// it its packets again; an acknowledgement of a number never sent is counted.
TEST(StrangerRecordTest, ReliablePacketsGoOnceAndForgedAcknowledgementsAreCounted) {
  TransportSettings s;
  s.heartbeat_interval = 500ms;
  Harness h(s);
  // The 17-byte Connect whose header claims 32766 was received.
  h.peer_sends(reliable(0, 32766, 0xffffffff, "00 00 00 00"));
  EXPECT_EQ(h.transport->counters().forged_acks, 1u);
  EXPECT_EQ(h.event_texts(), std::vector<std::string>{"packet 00 00 00 00"});
  h.packets.send({h.peer_address, hex("00 00 00 00"), Delivery::reliable, {}});
  h.packets.send({h.peer_address, hex("01 00 00 00 00 00 00 00"), Delivery::reliable, {}});
  h.poll();
  size_t wire = take_all(h).wire_bytes;
  EXPECT_EQ(h.transport->connection(h.peer_address)->in_flight, 0u);
  for (int i = 0; i < 60; ++i) {  // 3 s, with a heartbeat from the peer every 1.5 s
    h.advance(50ms);
    if (i % 30 == 0) h.peer_sends(hex("54 09 02 00 00"));
    h.poll();
    wire += take_all(h).wire_bytes;
  }
  EXPECT_LE(wire, 3 * (17 + 2 * 5 + 3 * ipv4_headers));
  EXPECT_EQ(h.transport->counters().forged_acks, 1u);
}

// A transport that takes strangers speaks first to no one; the game's
// validation makes a connection it may speak on.
TEST(StrangerRecordTest, AServerSpeaksFirstOnlyToAnAddressTheGameValidated) {
  Harness h;
  h.packets.send({h.peer_address, {1}, Delivery::unreliable, {}});
  h.poll();
  EXPECT_TRUE(h.peer_has_nothing());
  EXPECT_EQ(h.transport->counters().unknown_destination, 1u);
  EXPECT_FALSE(h.transport->connection(h.peer_address));
  h.validate();
  h.packets.send({h.peer_address, {2}, Delivery::unreliable, {}});
  h.poll();
  EXPECT_EQ(to_hex(h.peer_receives()), "54 09 00 00 00 02");
}

// Validation carries the record's numbers over: what was sent before is
// acknowledged without a word of forgery, the next packet takes the next
// number, the peer's packets stay acknowledged, and the budget is gone.
TEST(StrangerRecordTest, AValidatedStrangerGoesOnWithItsSequenceNumbers) {
  Harness h;
  h.peer_sends(reliable(0, 65535, 0, "00 00 00 00"));
  h.peer_sends(reliable(1, 65535, 0, "02 00 00 00"));
  for (uint8_t i = 0; i < 3; ++i) h.packets.send({h.peer_address, {i}, Delivery::reliable, {}});
  h.poll();
  ASSERT_EQ(take_all(h).datagrams.size(), 3u);
  auto before = h.transport->connection(h.peer_address);
  ASSERT_TRUE(before);
  EXPECT_FALSE(before->validated);
  EXPECT_EQ(before->local_sequence, 3);

  h.validate();
  auto after = h.transport->connection(h.peer_address);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->validated);
  EXPECT_EQ(after->local_sequence, 3);
  EXPECT_EQ(h.transport->stranger_count(), 0u);
  for (int i = 0; i < 20; ++i)
    h.packets.send({h.peer_address, std::vector<uint8_t>(100, 0xab), Delivery::reliable, {}});
  h.poll();
  const Arrivals got = take_all(h);
  ASSERT_EQ(got.datagrams.size(), 20u) << "no budget once validated";
  const wire::AckHeader first = wire::read_ack(got.datagrams[0].data() + wire::base_size);
  EXPECT_EQ(first, (wire::AckHeader{3, 1, 1})) << "the next number; the peer's 1 and 0 acknowledged";
  // The peer acknowledges all 23, the three from before among them.
  h.peer_sends(reliable(2, 22, 0x3fffff));
  auto stats = h.transport->connection_stats(h.peer_address);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->forged_acks, 0u);
  EXPECT_EQ(stats->in_flight, 0u);
  EXPECT_EQ(stats->datagrams_received, 3u) << "the record's figures carried over";
}

// After a flood the table is bounded, and once the strangers go it gives
// its memory back.
TEST(StrangerRecordTest, TheTableIsBoundedAndShrinksWhenTheStrangersGo) {
  TransportSettings s;
  s.max_strangers = 4096;
  Harness h(s);
  const auto ping = hex("54 09 00 00 00 07");
  for (uint32_t i = 0; i < 5000; ++i)
    h.transport->receive_datagram(SocketAddress::ipv4({10, 1, uint8_t(i >> 8), uint8_t(i)}, 4000), ping, h.now);
  EXPECT_EQ(h.transport->stranger_count(), 4096u);
  EXPECT_EQ(h.transport->counters().strangers_evicted, 5000u - 4096u);
  const size_t peak_buckets = h.transport->strangers().bucket_count();
  EXPECT_GE(peak_buckets, 4096u);
  h.advance(s.idle_timeout);
  h.poll();
  EXPECT_EQ(h.transport->stranger_count(), 0u);
  EXPECT_LE(h.transport->strangers().bucket_count(), 128u) << "from " << peak_buckets;
  h.events();
}

}  // namespace
}  // namespace zk
