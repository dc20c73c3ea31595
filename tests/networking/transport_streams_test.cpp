// Sequenced and ordered streams and fragmentation, both directions, over
// real loopback UDP.
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/log_capture.h"
#include "support/net/transport_harness.h"

namespace zk {
namespace {
using namespace test;

// Checks which stream packets are delivered, held back or discarded, and how large payloads are
// split and joined again. The builders append headers in wire order: the base header, then the
// acknowledgement or fragment part, then any stream header, then the payload. Tests feed these
// datagrams in with h.peer_sends() and read event texts, or send a payload and inspect what the
// peer receives. Stream positions, sequence numbers and partial packets belong to a connection, so
// table cases use a fresh Harness to start from zero.
std::vector<uint8_t> with_stream(std::vector<uint8_t> d, uint16_t index, uint8_t stream, uint8_t payload) {
  wire::put_stream(d, {index, stream});
  d.push_back(payload);
  return d;
}

// A stream datagram carrying one payload byte equal to its index.
std::vector<uint8_t> stream_datagram(Delivery delivery, OrderingMode mode, uint16_t index, uint16_t seq,
                                     uint8_t stream = 255) {
  // Unreliable datagrams have no sequence field, so seq is ignored on this path.
  if (delivery == Delivery::unreliable)
    return with_stream({0x54, 0x09, 0, 0, uint8_t(mode)}, index, stream, uint8_t(index));
  // The payload passed to reliable() is empty because the stream header has to come before it.
  // 65535 with no bits set is also what the transport writes before it has received anything.
  return with_stream(reliable(seq, 65535, 0, "", uint8_t(mode)), index, stream, uint8_t(index));
}

TEST(TransportStreamsTest, SequencedDiscardsOlderButAcceptsTheNewestAgain) {
  for (Delivery delivery : {Delivery::unreliable, Delivery::reliable}) {
    SCOPED_TRACE(int(delivery));
    Harness h;
    h.validate();  // a peer the game knows, as after its join
    uint16_t seq = 0;
    std::vector<std::string> got;
    for (uint16_t index : {0, 1, 1, 0, 2}) {
      h.peer_sends(stream_datagram(delivery, OrderingMode::sequenced, index, seq++));
      for (auto& e : h.events()) got.push_back(describe(e));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"packet 00", "packet 01", "packet 01", "packet 02"}));
  }
}

TEST(TransportStreamsTest, SequencedAcceptsUpToHalfTheRangeAheadAcrossTheWrap) {
  struct Case {
    std::vector<uint16_t> indexes;
    size_t delivered;
  } cases[] = {
      {{0, 32768}, 2},            // exactly half ahead: newer
      {{0, 32769}, 1},            // beyond half: older
      {{65535, 0}, 1},            // 65535 is behind the starting index 0
      {{32768, 65535, 0}, 3},     // forward through the wrap
      {{10, 65535 - 100}, 1},     // far behind across the wrap
      {{32768, 0}, 2},            // exactly half ahead through the wrap: newer too
      {{20000, 40000, 7232}, 3},  // the same from elsewhere on the circle
      {{20000, 40000, 7233}, 2},  // half the range less one away is behind
  };
  for (const auto& c : cases) {
    Harness h;
    h.validate();  // a peer the game knows, as after its join
    size_t delivered = 0;
    for (uint16_t index : c.indexes) {
      h.peer_sends(stream_datagram(Delivery::unreliable, OrderingMode::sequenced, index, 0));
      delivered += h.events().size();
    }
    EXPECT_EQ(delivered, c.delivered) << c.indexes[0] << "," << c.indexes[1] << (c.indexes.size() > 2 ? ",..." : "");
  }
}

TEST(TransportStreamsTest, OrderedDeliversInIndexOrderAllAtOnce) {
  Harness h;
  h.validate();  // a peer the game knows, as after its join
  std::vector<std::vector<std::string>> per_datagram;
  uint16_t seq = 0;
  for (uint16_t index : {1, 2, 0, 0, 3}) {
    h.peer_sends(stream_datagram(Delivery::reliable, OrderingMode::ordered, index, seq++));
    per_datagram.push_back(h.event_texts());
  }
  using V = std::vector<std::string>;
  EXPECT_EQ(per_datagram, (std::vector<V>{{}, {}, {"packet 00", "packet 01", "packet 02"}, {}, {"packet 03"}}));
}

TEST(TransportStreamsTest, StreamsAreSeparateByNumberAndModeAnd255IsTheUnnamedStream) {
  Harness h;
  h.validate();  // a peer the game knows, as after its join
  // Ordered stream 1 waits for its index 0; ordered stream 2 and sequenced stream 1 do not.
  h.peer_sends(stream_datagram(Delivery::reliable, OrderingMode::ordered, 1, 0, 1));
  h.peer_sends(stream_datagram(Delivery::reliable, OrderingMode::ordered, 0, 1, 2));
  h.peer_sends(stream_datagram(Delivery::reliable, OrderingMode::sequenced, 5, 2, 1));
  EXPECT_EQ(h.event_texts(), (std::vector<std::string>{"packet 00", "packet 05"}));

  // Sending: no stream named and stream 255 share one counter, other streams have their own.
  struct Send {
    Ordering ordering;
    const char* stream_header;
  } sends[] = {
      {Ordering::ordered(), "00 00 ff"},   {Ordering::ordered(255), "00 01 ff"}, {Ordering::ordered(7), "00 00 07"},
      {Ordering::sequenced(), "00 00 ff"}, {Ordering::ordered(), "00 02 ff"},
  };
  for (const auto& s : sends) {
    h.send(hex("99"), Delivery::reliable, s.ordering);
    auto d = h.peer_receives();
    ASSERT_EQ(d.size(), 17u);
    EXPECT_EQ(to_hex(std::span(d).subspan(13, 3)), s.stream_header);
    EXPECT_EQ(d[4], uint8_t(s.ordering.mode));
  }
}

TEST(TransportStreamsTest, UnreliableSequencedWritesTheStreamHeaderAfterTheBaseHeader) {
  Harness h;
  h.send(hex("aa"), Delivery::unreliable, Ordering::sequenced(3));
  h.send(hex("bb"), Delivery::unreliable, Ordering::sequenced(3));
  // With no acknowledgement header in unreliable datagrams, the index sits at bytes 5 and 6, high
  // byte first, and the stream number at byte 7.
  EXPECT_EQ(to_hex(h.peer_receives()), "54 09 00 00 01 00 00 03 aa");
  EXPECT_EQ(to_hex(h.peer_receives()), "54 09 00 00 01 00 01 03 bb");
}

TEST(TransportStreamsTest, OrderedBuffersOnlyABoundedDistanceAhead) {
  TransportSettings s;
  s.ordered_window = 4;
  Harness h(s);
  h.validate();  // a peer the game knows, as after its join
  log::Capture cap;
  h.peer_sends(stream_datagram(Delivery::reliable, OrderingMode::ordered, 3, 0));  // within: buffered
  h.peer_sends(stream_datagram(Delivery::reliable, OrderingMode::ordered, 4, 1));  // too far: rejected
  EXPECT_EQ(cap.count(log::Level::error), 1u);
  for (uint16_t i = 0; i < 3; ++i)
    h.peer_sends(stream_datagram(Delivery::reliable, OrderingMode::ordered, i, uint16_t(2 + i)));
  EXPECT_EQ(h.event_texts(), (std::vector<std::string>{"packet 00", "packet 01", "packet 02", "packet 03"}));
}

// Fragmentation, sending side: datagram count and layout by payload size.
TEST(TransportStreamsTest, ReliablePayloadsAreFragmentedBy1024) {
  struct Case {
    size_t size;
    size_t datagrams;  // 0: refused
  } cases[] = {{1024, 1}, {1025, 2}, {16384, 16}, {16385, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Harness h;
    log::Capture cap;
    std::vector<uint8_t> payload(c.size);
    for (size_t i = 0; i < c.size; ++i) payload[i] = uint8_t(i * 7);
    h.send(payload, Delivery::reliable, Ordering::ordered(4));
    std::vector<std::vector<uint8_t>> got;
    for (size_t i = 0; i < c.datagrams; ++i) got.push_back(h.peer_receives());
    EXPECT_TRUE(h.peer_has_nothing());
    // The refusal must come before any state changes: nothing reaches the peer, one error is
    // logged and nothing counts as in flight.
    if (c.datagrams == 0) {
      auto errors = cap.texts(log::Level::error);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].rfind("Error occured processing user packet: ", 0), 0u);
      EXPECT_EQ(h.transport->connection(h.peer_address)->in_flight, 0u);
      continue;
    }
    // A split payload counts as one packet in flight, however many datagrams carry it.
    EXPECT_EQ(h.transport->connection(h.peer_address)->in_flight, 1u);
    if (c.datagrams == 1) {
      // A payload that fits in one datagram keeps its stream header, the 3 in this sum.
      EXPECT_EQ(got[0].size(), 5 + 8 + 3 + 1024u);
      continue;
    }
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < got.size(); ++i) {
      const auto& d = got[i];
      // Every fragment has 5 base bytes and 4 fragment bytes. The first also carries the 8-byte
      // acknowledgement header, which makes 17.
      const size_t header = i == 0 ? 17 : 9;
      ASSERT_GT(d.size(), header);
      EXPECT_EQ(to_hex(std::span(d).subspan(0, 5)), "54 09 01 01 02");
      // All fragments share sequence number 0; then come the fragment's own index and the total
      // count.
      EXPECT_EQ(to_hex(std::span(d).subspan(5, 4)), fmt::format("00 00 {:02x} {:02x}", i, c.datagrams));
      if (i == 0) {
        EXPECT_EQ(to_hex(std::span(d).subspan(9, 8)), "00 00 ff ff 00 00 00 00");
      }
      joined.insert(joined.end(), d.begin() + long(header), d.end());
    }
    EXPECT_EQ(got.front().size(), 17 + 1024u);
    EXPECT_EQ(joined, payload);
  }
}

TEST(TransportStreamsTest, FragmentedPacketTakesNoStreamIndex) {
  // Fragments carry no stream header; an index spent on one would leave a
  // gap that stalls the peer's ordered stream for ever.
  Harness h;
  // 2000 bytes split into 1024 and 976, hence the two reads that follow.
  h.send(std::vector<uint8_t>(2000, 1), Delivery::reliable, Ordering::ordered(4));
  h.peer_receives();
  h.peer_receives();
  h.send(hex("02"), Delivery::reliable, Ordering::ordered(4));
  auto d = h.peer_receives();
  ASSERT_EQ(d.size(), 17u);
  EXPECT_EQ(to_hex(std::span(d).subspan(5, 2)), "00 01");      // second sequence number
  EXPECT_EQ(to_hex(std::span(d).subspan(13, 3)), "00 00 04");  // first stream index
}

std::vector<uint8_t> fragment(uint16_t seq, uint8_t index, uint8_t count, std::vector<uint8_t> chunk,
                              uint16_t ack = 65535) {
  std::vector<uint8_t> d{0x54, 0x09, 0x01, 0x01, 0x00};
  wire::put_fragment(d, {seq, index, count});
  // Only fragment 0 carries the acknowledgement header, and it repeats the sequence number from
  // the fragment header.
  if (index == 0) wire::put_ack(d, {seq, ack, 0});
  d.insert(d.end(), chunk.begin(), chunk.end());
  return d;
}

TEST(TransportStreamsTest, FragmentsReassembleInAnyArrivalOrder) {
  for (auto order : {std::vector<uint8_t>{0, 1, 2}, {1, 0, 2}, {2, 1, 0}}) {
    Harness h;
    h.validate();  // a peer the game knows, as after its join
    std::vector<std::string> got;
    for (uint8_t i : order) {
      h.peer_sends(fragment(0, i, 3, {uint8_t(0xa0 + i), uint8_t(0xb0 + i)}));
      for (auto& e : h.events()) got.push_back(describe(e));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"packet a0 b0 a1 b1 a2 b2"})) << int(order[0]);
  }
}

TEST(TransportStreamsTest, ReassemblyCompletionProcessesTheAcknowledgement) {
  Harness h;
  h.send(hex("01"), Delivery::reliable);
  // Fragment 1 has no acknowledgement field, so our packet 0 has to stay in flight until fragment
  // 0 arrives.
  h.peer_sends(fragment(0, 1, 2, {2}));
  EXPECT_EQ(h.transport->connection(h.peer_address)->in_flight, 1u);  // fragment 0 not there yet
  h.peer_sends(fragment(0, 0, 2, {1}, /*ack=*/0));
  EXPECT_EQ(h.transport->connection(h.peer_address)->in_flight, 0u);
  EXPECT_EQ(h.event_texts(), (std::vector<std::string>{"connect", "packet 01 02"}));
}

TEST(TransportStreamsTest, FragmentErrorsDropOnlyTheBadFragment) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bad;
  } cases[] = {
      {"count differs from the first-seen", fragment(0, 1, 3, {9})},
      {"index 16 or more", fragment(0, 16, 2, {9})},
      {"index beyond the count", fragment(0, 2, 2, {9})},
      {"duplicate fragment", fragment(0, 0, 2, {9})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.validate();  // a peer the game knows, as after its join
    log::Capture cap;
    h.peer_sends(fragment(0, 0, 2, {1}));
    h.peer_sends(c.bad);
    h.peer_sends(fragment(0, 1, 2, {2}));
    auto errors = cap.texts(log::Level::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Error occured processing incomming packet: ", 0), 0u) << errors[0];
    EXPECT_EQ(h.event_texts(), (std::vector<std::string>{"packet 01 02"}));
  }
}

TEST(TransportStreamsTest, FragmentOlderThanTheReassemblyWindowIsAnError) {
  Harness h;
  h.validate();  // a peer the game knows, as after its join
  log::Capture cap;
  h.peer_sends(fragment(100, 1, 2, {1}));  // window now ends at 100
  h.peer_sends(fragment(37, 1, 2, {1}));   // 101 - 64 = 37: the oldest still inside
  EXPECT_EQ(cap.count(log::Level::error), 0u);
  h.peer_sends(fragment(36, 1, 2, {1}));
  EXPECT_EQ(cap.count(log::Level::error), 1u);
}

}  // namespace
}  // namespace zk
