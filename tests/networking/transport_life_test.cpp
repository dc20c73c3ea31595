// Connection life on a manual clock: establishment, the idle timeout,
// resend after 33 newer acknowledgements, and the in-flight limit.
#include <gtest/gtest.h>

#include "messages/messages.h"
#include "support/net/transport_harness.h"

namespace zk {
namespace {
using namespace test;

// Scripts one transport's connections through sends, peer datagrams and clock steps, then checks
// event texts and connection state. Time moves only through h.advance(), and timeouts and
// heartbeats take effect at a poll after it, so the two calls go in pairs. Packets pushed into
// h.packets wait for h.poll(), which lets a test build a burst first, whereas h.send() and
// h.peer_sends() need no separate poll. The two-second idle timeout set here applies to the whole
// suite, and the waits in the tests are chosen around it.
TransportSettings client_settings() {
  TransportSettings s;
  s.idle_timeout = 2s;
  return s;
}

// Each row of the situation table as a script.
TEST(TransportLifeTest, SituationTableEventOrder) {
  enum class Step { client_sends, server_answers, wait_ms };
  struct Row {
    const char* situation;
    std::vector<std::pair<Step, int>> script;
    std::vector<std::string> events;
  } rows[] = {
      {"answer within 2 s",
       {{Step::client_sends, 0}, {Step::wait_ms, 1500}, {Step::server_answers, 0}},
       {"connect", "packet 00 00 00 00"}},
      {"nothing back for 2 s", {{Step::client_sends, 0}, {Step::wait_ms, 2000}}, {"timeout"}},
      {"established, then silence for 2 s",
       {{Step::client_sends, 0}, {Step::server_answers, 0}, {Step::wait_ms, 1000}, {Step::wait_ms, 1000}},
       {"connect", "packet 00 00 00 00", "timeout", "disconnect"}},
      {"server first, then client sends",
       {{Step::server_answers, 0}, {Step::wait_ms, 100}, {Step::client_sends, 0}},
       {"packet 00 00 00 00", "connect"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.situation);
    Harness h(client_settings());
    std::vector<std::string> got;
    // Starts again at 0 for each row because each row has its own Harness, and rises per answer so
    // that no answer repeats a sequence number.
    uint16_t server_seq = 0;
    for (auto [step, ms] : row.script) {
      switch (step) {
        case Step::client_sends: h.send(encode(ClientMessage::Connect), Delivery::reliable); break;
        case Step::server_answers: h.peer_sends(reliable(server_seq++, 0, 0, "00 00 00 00")); break;
        case Step::wait_ms:
          // Two waits of 1000 ms reach the 2 s limit together: polling in between does not restart
          // the idle time.
          h.advance(std::chrono::milliseconds(ms));
          h.poll();
          break;
      }
      // Draining after every step keeps the events in the order in which the steps caused them.
      for (auto& e : h.events()) {
        EXPECT_EQ(e.address, h.peer_address);
        got.push_back(describe(e));
      }
    }
    // The whole list is compared, so an extra event fails too. A connection that was never
    // established ends with "timeout" alone; an established one adds "disconnect".
    EXPECT_EQ(got, row.events);
  }
}

TEST(TransportLifeTest, DroppedAtExactlyTheIdleTimeout) {
  Harness h(client_settings());
  // A bare transport heartbeat creates the connection but delivers no event, so the queue is still
  // empty at the first check.
  h.peer_sends(hex("54 09 02 00 00"));
  // The limit is inclusive: at 2 s less 1 ns the connection lives, and one nanosecond later it is
  // dropped.
  h.advance(2s - 1ns);
  h.poll();
  EXPECT_TRUE(h.transport->connection(h.peer_address));
  EXPECT_TRUE(h.events().empty());
  h.advance(1ns);
  h.poll();
  EXPECT_FALSE(h.transport->connection(h.peer_address));
  EXPECT_EQ(h.event_texts(), std::vector<std::string>{"timeout"});
}

TEST(TransportLifeTest, AFreshConnectionAfterADropStartsAtSequenceZero) {
  Harness h(client_settings());
  h.send(hex("01"), Delivery::reliable);
  // Takes the first datagram off the peer's socket; otherwise the read after the drop would return
  // this one, which also carries sequence 0.
  h.peer_receives();
  h.advance(2s);
  h.poll();
  h.send(hex("01"), Delivery::reliable);
  auto d = h.peer_receives();
  ASSERT_GE(d.size(), 7u);
  // Bytes 5 and 6 hold the sequence number. State kept from the dropped connection would give 00
  // 01 here.
  EXPECT_EQ(to_hex(std::span(d).subspan(5, 2)), "00 00");
}

// The transport remembers the connection it last found; a dropped peer heard
// again must get a new one, not the freed one (the ASan pass sees a stale read).
TEST(TransportLifeTest, APeerHeardAgainAfterItsDropGetsAFreshConnection) {
  Harness h(client_settings());
  h.peer_sends(reliable(4, 0, 0, "01"));
  h.peer_sends(reliable(5, 0, 0, "01"));  // found, and so remembered
  EXPECT_EQ(h.transport->connection(h.peer_address)->newest_received, 5);
  h.advance(2s);
  h.poll();
  ASSERT_FALSE(h.transport->connection(h.peer_address));
  // Throws away the events up to the drop, so the last check sees only what the new datagram
  // causes.
  h.events();

  // Moves the clock past the moment of the drop, so last_heard can match only if the new datagram
  // set it.
  h.advance(10ms);
  h.peer_sends(reliable(0, 0, 0, "02"));
  auto c = h.transport->connection(h.peer_address);
  ASSERT_TRUE(c);
  // Sequence 0 is older than 5, so a connection that kept its receive state would still report 5.
  EXPECT_EQ(c->newest_received, 0);
  EXPECT_EQ(c->last_heard, h.now);
  EXPECT_EQ(h.event_texts(), std::vector<std::string>{"packet 02"});
}

TEST(TransportLifeTest, LostReliablePacketIsResentOnlyOnce33NewerAreAcknowledged) {
  TransportSettings s = client_settings();
  s.reliable_window = 64;  // the loss rule alone, with 34 on the wire at once
  Harness h(s);
  h.validate();  // a peer the game knows, as after its join
  for (int i = 0; i <= 33; ++i) h.packets.send({h.peer_address, {uint8_t(i)}, Delivery::reliable, {}});
  h.poll();
  for (int i = 0; i <= 33; ++i) h.peer_receives();  // the copy of 0 is "lost": the peer ignores it

  // 32 newer acknowledged (all but 0): not yet lost.
  h.peer_sends(reliable(0, 32, 0x7fffffff));
  h.advance(1500ms);
  h.poll();
  EXPECT_TRUE(h.peer_has_nothing());
  EXPECT_EQ(h.transport->connection(h.peer_address)->in_flight, 2u);  // 0 and 33

  // 33 acknowledged: 0 is 33 behind, so it goes again, as a new packet (sequence 34).
  h.peer_sends(reliable(1, 33, 0x7fffffff));
  auto resent = h.peer_receives();
  EXPECT_EQ(to_hex(resent), "54 09 00 01 00 00 22 00 01 00 00 00 01 00");
  EXPECT_TRUE(h.peer_has_nothing());
  EXPECT_EQ(h.transport->connection(h.peer_address)->in_flight, 1u);
  EXPECT_EQ(h.transport->connection_stats(h.peer_address)->forged_acks, 0u) << "honest acknowledgements";
}

// No more than 32 reliable packets are on the wire unacknowledged; the rest
// wait in order and leave, with the next sequence numbers, as room is made.
TEST(TransportLifeTest, AtMost32ReliablePacketsAreInFlightAndTheRestFollowInOrder) {
  Harness h(client_settings());
  h.validate();  // a peer the game knows, as after its join
  for (int i = 0; i < 40; ++i) h.packets.send({h.peer_address, {uint8_t(i)}, Delivery::reliable, {}});
  h.poll();
  for (int i = 0; i < 32; ++i) {
    auto d = h.peer_receives();
    ASSERT_EQ(d.size(), 14u);
    EXPECT_EQ(d.back(), i);
  }
  EXPECT_TRUE(h.peer_has_nothing());
  EXPECT_EQ(h.transport->connection(h.peer_address)->in_flight, 32u);
  EXPECT_EQ(h.transport->connection(h.peer_address)->queued, 8u);
  h.peer_sends(reliable(0, 4, 0xf));  // 0 to 4 acknowledged: five more may go
  for (int i = 32; i < 37; ++i) {
    auto d = h.peer_receives();
    ASSERT_EQ(d.size(), 14u);
    EXPECT_EQ(wire::read_ack(d.data() + wire::base_size).sequence, i);
    EXPECT_EQ(d.back(), i);
  }
  EXPECT_TRUE(h.peer_has_nothing());
  EXPECT_EQ(h.transport->connection(h.peer_address)->queued, 3u);
}

TEST(TransportLifeTest, PacketsWaitingForTheWindowCountTowardsTheInFlightLimit) {
  TransportSettings s = client_settings();
  // With 32 packets on the wire, the other 9 of the 41 wait. Only the sum of both exceeds 40, so
  // the drop proves that waiting packets are counted.
  s.max_packets_in_flight = 40;
  Harness h(s);
  h.send(hex("00"), Delivery::unreliable);
  h.peer_sends(hex("54 09 02 00 00"));  // established
  h.events();
  for (int i = 0; i < 41; ++i) h.packets.send({h.peer_address, {uint8_t(i)}, Delivery::reliable, {}});
  h.poll();
  // The clock has not moved, so this "timeout" comes from the limit and not from silence.
  EXPECT_EQ(h.event_texts(), (std::vector<std::string>{"timeout", "disconnect"}));
}

TEST(TransportLifeTest, LostPacketWithoutFurtherAcknowledgementsJustTimesOut) {
  Harness h(client_settings());
  h.send(encode(ClientMessage::Connect), Delivery::reliable);
  h.peer_receives();  // lost
  // Nineteen steps reach 1.9 s without a resend; the step after the loop completes the 2 s.
  for (int i = 0; i < 19; ++i) {
    h.advance(100ms);
    h.poll();
    EXPECT_TRUE(h.peer_has_nothing());
  }
  h.advance(100ms);
  h.poll();
  EXPECT_EQ(h.event_texts(), std::vector<std::string>{"timeout"});
}

TEST(TransportLifeTest, ResentOrderedPacketKeepsItsStreamIndex) {
  TransportSettings s = client_settings();
  s.reliable_window = 64;  // all 34 on the wire, so that 33 is one we sent
  Harness h(s);
  h.validate();  // a peer the game knows, as after its join
  for (int i = 0; i <= 33; ++i)
    h.packets.send({h.peer_address, {uint8_t(i)}, Delivery::reliable, Ordering::ordered(2)});
  h.poll();
  for (int i = 0; i <= 33; ++i) h.peer_receives();
  h.peer_sends(reliable(0, 33, 0x7fffffff));
  auto resent = h.peer_receives();
  ASSERT_EQ(resent.size(), 17u);
  EXPECT_EQ(to_hex(std::span(resent).subspan(13, 4)), "00 00 02 00");  // index 0, stream 2, payload 0
}

TEST(TransportLifeTest, MoreThan512InFlightDropsTheConnection) {
  for (size_t in_flight : {size_t(512), size_t(513)}) {
    SCOPED_TRACE(in_flight);
    Harness h(client_settings());
    h.validate();  // a peer the game knows, as after its join
    h.peer_sends(hex("54 09 02 00 00"));
    for (size_t i = 0; i < in_flight; ++i) h.packets.send({h.peer_address, {1}, Delivery::reliable, {}});
    h.poll();
    bool dropped = in_flight > 512;
    using V = std::vector<std::string>;
    const V expected = dropped ? V{"connect", "timeout", "disconnect"} : V{"connect"};
    EXPECT_EQ(h.event_texts(), expected);
    EXPECT_EQ(h.transport->connection(h.peer_address).has_value(), !dropped);
  }
}

// Strangers are kept in a bounded table; a new one pushes out the one heard
// from least recently, which times out as an idle one would.
TEST(TransportLifeTest, AtMostMaxStrangersAreKeptAndTheLeastRecentlyHeardMakesRoom) {
  TransportSettings s = client_settings();
  s.max_strangers = 50;
  Harness h(s);
  const auto ping = hex("54 09 00 00 00 07");
  auto stranger = [](uint16_t port) { return SocketAddress::ipv4({127, 0, 0, 9}, port); };
  for (uint16_t port = 1; port <= 50; ++port) h.transport->receive_datagram(stranger(port), ping, h.now);
  EXPECT_EQ(h.events().size(), 50u);
  h.transport->receive_datagram(stranger(1), ping, h.now);  // heard again: now the most recent
  h.transport->receive_datagram(stranger(51), ping, h.now);
  EXPECT_EQ(h.transport->stranger_count(), 50u);
  EXPECT_TRUE(h.transport->connection(stranger(1)));
  EXPECT_FALSE(h.transport->connection(stranger(2)));
  auto events = h.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(describe(events[1]), "timeout");
  EXPECT_EQ(events[1].address, stranger(2));
  EXPECT_EQ(h.transport->counters().strangers_evicted, 1u);
  // Once they time out the table is empty.
  h.advance(2s);
  h.poll();
  EXPECT_EQ(h.events().size(), 50u);
  EXPECT_EQ(h.transport->connection_count(), 0u);
}

TEST(TransportLifeTest, HeartbeatIntervalSendsOnlyOnIdleEstablishedConnections) {
  TransportSettings s = client_settings();
  s.heartbeat_interval = 500ms;
  Harness h(s);
  h.send(hex("01"), Delivery::unreliable);
  h.peer_receives();
  h.advance(600ms);
  h.poll();
  EXPECT_TRUE(h.peer_has_nothing());    // not established: no heartbeat
  h.peer_sends(hex("54 09 02 00 00"));  // established, and idle for 600 ms already
  EXPECT_EQ(to_hex(h.peer_receives()), "54 09 02 00 00");
  // The interval runs from the heartbeat just sent: 499 ms is too early, and exactly 500 ms sends
  // the next one.
  h.advance(499ms);
  h.poll();
  EXPECT_TRUE(h.peer_has_nothing());
  h.advance(1ms);
  h.poll();
  EXPECT_EQ(to_hex(h.peer_receives()), "54 09 02 00 00");
}

}  // namespace
}  // namespace zk
