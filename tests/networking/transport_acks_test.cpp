// Acknowledgements checked against what was sent, and resends bounded: a peer
// that claims packets we never sent gets nothing resent for it, and one that
// acknowledges only the newest packet gets each lost one again at most once a
// round trip, within the connection's resend budget. Honest loss is repaired
// as before.
#include <gtest/gtest.h>

#include "support/net/transport_harness.h"
#include "transport/ack_check.h"

namespace zk {
namespace {
using namespace test;

TEST(AckCheckTest, OnlyNumbersSentCount) {
  struct Case {
    const char* name;
    uint16_t next_sequence;
    bool wrapped;
    uint16_t newest_acked;
    wire::AckHeader ack;
    bool use_ack, moves;
    uint32_t bits;
    bool forged;
  } cases[] = {
      {"fresh peer, nothing sent: 'nothing received'", 0, false, 65535, {0, 65535, 0}, false, false, 0, false},
      {"nothing sent, yet 0 acknowledged", 0, false, 65535, {0, 0, 0}, false, false, 0, true},
      {"sent 0..2, 'nothing received' yet", 3, false, 65535, {0, 65535, 0}, false, false, 0, false},
      {"sent 0..2, 2 acknowledged", 3, false, 65535, {0, 2, 3}, true, true, 3, false},
      {"ahead by 1", 3, false, 0, {0, 3, 0}, false, false, 0, true},
      {"ahead by 33", 3, false, 0, {0, 35, 0}, false, false, 0, true},
      {"ahead by 32766", 3, false, 0, {0, 32768, 0}, false, false, 0, true},
      {"older than the newest acknowledged: no move", 40, false, 30, {0, 20, 1}, true, false, 1, false},
      {"bits before the first packet", 3, false, 65535, {0, 2, 0xffffffff}, true, true, 3, true},
      {"bits from a number never sent", 3, false, 65535, {0, 65535, 1}, false, false, 0, true},
      {"across the wrap: 65535 sent, 0 not", 0, true, 65530, {0, 0, 0}, false, false, 0, true},
      {"across the wrap: ahead by 33", 0, true, 65530, {0, 32, 0}, false, false, 0, true},
      {"across the wrap: 65535 acknowledged with bits",
       0,
       true,
       65530,
       {0, 65535, 0xffffffff},
       true,
       true,
       0xffffffff,
       false},
      {"after the wrap: 1 sent, bits reach 65535", 2, true, 65535, {0, 1, 0xffffffff}, true, true, 0xffffffff, false},
      {"more than half the range behind the newest sent", 40000, false, 39990, {0, 1, 0}, false, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AckVerdict v = check_ack(c.next_sequence, c.wrapped, c.newest_acked, c.ack);
    EXPECT_EQ(v.use_ack, c.use_ack);
    EXPECT_EQ(v.moves, c.moves);
    EXPECT_EQ(v.bits, c.bits);
    EXPECT_EQ(v.forged, c.forged);
  }
}

// Sends `n` reliable packets, each acknowledged at once, so that the local
// sequence number is n (mod 65536) with nothing in flight.
void advance_local_sequence(Harness& h, uint32_t n, uint16_t& peer_seq) {
  std::vector<uint8_t> buf(2048);
  for (uint32_t i = 0; i < n; ++i) {
    h.transport->send({h.peer_address, {0x42}, Delivery::reliable, {}}, h.now);
    h.transport->receive_datagram(h.peer_address, reliable(peer_seq++, uint16_t(i), 0), h.now);
    while (h.peer->recv_from(buf).status == Received::Status::datagram) {
    }
  }
  h.events();
}

TEST(TransportAcksTest, AForgedAcknowledgementResendsNothingAndIsCounted) {
  struct Case {
    const char* name;
    uint32_t start;  // the local sequence before the three packets
    uint16_t ahead;  // of the newest sent
  } cases[] = {
      {"ahead by 1", 0, 1},
      {"ahead by 33", 0, 33},
      {"ahead by 32766", 0, 32766},
      {"across the wrap, ahead by 1", 65533, 1},
      {"across the wrap, ahead by 33", 65533, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.validate();
    uint16_t peer_seq = 0;
    advance_local_sequence(h, c.start, peer_seq);
    const uint16_t first = uint16_t(c.start);
    for (uint8_t i = 0; i < 3; ++i) h.packets.send({h.peer_address, {i}, Delivery::reliable, {}});
    h.poll();
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(h.peer_receives().empty());
    h.peer_sends(reliable(peer_seq++, first, 0));  // honest: the first arrived
    h.events();

    h.peer_sends(reliable(peer_seq++, uint16_t(first + 2 + c.ahead), 0xffffffff, "aa"));
    EXPECT_EQ(h.event_texts(), std::vector<std::string>{"packet aa"}) << "the payload still counts";
    h.advance(1s);
    h.poll();
    EXPECT_TRUE(h.peer_has_nothing()) << "nothing declared lost";
    auto stats = h.transport->connection_stats(h.peer_address);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->forged_acks, 1u);
    EXPECT_EQ(h.transport->counters().forged_acks, 1u);
    EXPECT_EQ(stats->resent, 0u);
    EXPECT_EQ(stats->in_flight, 2u);

    // The honest acknowledgement that follows is taken as ever.
    h.peer_sends(reliable(peer_seq++, uint16_t(first + 2), 1));
    EXPECT_EQ(h.transport->connection(h.peer_address)->in_flight, 0u);
    EXPECT_EQ(h.transport->connection_stats(h.peer_address)->forged_acks, 1u);
  }
}

TEST(TransportAcksTest, ForgedBitsForgetNothingTheyDoNotName) {
  struct Case {
    const char* name;
    uint16_t ack;
    uint32_t bits;
    size_t in_flight;  // of the three sent, 0..2
    uint64_t forged;
  } cases[] = {
      {"honest: 2, 1 and 0", 2, 0x3, 0, 0},
      {"bits reaching before 0", 2, 0xffffffff, 0, 1},
      {"bits from 'nothing received'", 65535, 0xff, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.validate();
    for (uint8_t i = 0; i < 3; ++i) h.packets.send({h.peer_address, {i}, Delivery::reliable, {}});
    h.poll();
    h.peer_sends(reliable(0, c.ack, c.bits));
    EXPECT_EQ(h.transport->connection(h.peer_address)->in_flight, c.in_flight);
    EXPECT_EQ(h.transport->connection_stats(h.peer_address)->forged_acks, c.forged);
  }
}

// The peer acknowledges only the newest packet it got, at once, every time:
// each acknowledgement shows one more packet lost.
struct NewestOnly {
  explicit NewestOnly(Harness& harness, uint16_t first_seq = 0) : h(harness), peer_seq(first_seq) {}
  Harness& h;
  uint16_t peer_seq;
  size_t datagrams = 0, bytes = 0;
  std::vector<uint8_t> payloads;  // of the datagrams taken, in order

  // Takes what came and acknowledges the newest; false when nothing came.
  bool round() {
    std::vector<uint8_t> buf(2048);
    std::optional<uint16_t> newest;
    while (wait_readable(h.peer->fd(), 5ms)) {
      Received r = h.peer->recv_from(buf);
      if (r.status != Received::Status::datagram) break;
      ++datagrams;
      bytes += r.size;
      payloads.push_back(buf[r.size - 1]);
      newest = wire::read_ack(buf.data() + wire::base_size).sequence;
    }
    if (!newest) return false;
    h.peer_sends(reliable(peer_seq++, *newest, 0));
    return true;
  }
};

TEST(TransportAcksTest, ALostPacketGoesAgainAtMostOnceARoundTrip) {
  TransportSettings s;
  s.reliable_window = 64;  // 35 on the wire at once
  Harness h(s);
  h.validate();
  for (uint8_t i = 0; i < 35; ++i) h.packets.send({h.peer_address, {i}, Delivery::reliable, {}});
  h.poll();
  for (int i = 0; i < 35; ++i) ASSERT_FALSE(h.peer_receives().empty());
  h.advance(100ms);  // the round trip
  h.peer_sends(reliable(0, 34, 0));

  // At this instant each of 0..33 goes again once, as acknowledgements of the
  // newest show them lost one by one. The last of them shows the resend of 0
  // lost too, but it went less than a round trip ago: it waits.
  NewestOnly peer(h, 1);
  while (peer.round()) {
  }
  ASSERT_EQ(peer.datagrams, 34u);
  for (uint8_t i = 0; i < 34; ++i) EXPECT_EQ(peer.payloads[i], i);
  EXPECT_EQ(h.transport->connection_stats(h.peer_address)->resent, 34u);
  h.advance(99ms);
  h.poll();
  EXPECT_TRUE(h.peer_has_nothing());
  h.advance(1ms);
  h.poll();
  auto again = h.peer_receives();
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.back(), 0) << "the first one lost, a round trip after it last went";
  EXPECT_EQ(h.transport->connection_stats(h.peer_address)->forged_acks, 0u);
}

TEST(TransportAcksTest, ResentBytesStayWithinTheBudgetAgainstAPeerThatAcknowledgesOnlyTheNewest) {
  TransportSettings s;
  s.reliable_window = 64;
  s.resend_bytes_per_second = 1000;
  s.resend_burst_bytes = 200;
  s.idle_timeout = 60s;
  Harness h(s);
  h.validate();
  for (uint8_t i = 0; i < 64; ++i) h.packets.send({h.peer_address, {i}, Delivery::reliable, {}});
  h.poll();
  NewestOnly peer(h);
  ASSERT_TRUE(peer.round());
  const size_t first_bytes = peer.bytes;
  // Ten seconds in steps of 50 ms; the round trip stays near 0 on this clock.
  size_t new_bytes = 0;
  for (auto t = 0ms; t < 10s; t += 50ms) {
    new_bytes += 14;
    h.packets.send({h.peer_address, {0xee}, Delivery::reliable, {}});  // the game goes on sending
    h.advance(50ms);
    h.poll();
    peer.round();
  }
  const size_t resent = peer.bytes - first_bytes - new_bytes;
  const size_t bound = s.resend_burst_bytes + s.resend_bytes_per_second * 10;
  EXPECT_LE(resent, bound);
  EXPECT_GE(resent, bound / 2) << "the budget is used: lost packets are still repaired";
  EXPECT_TRUE(h.transport->connection(h.peer_address)) << "resends waiting count as in flight, within the limit";
}

}  // namespace
}  // namespace zk
