// Two transports on loopback, both sockets dropping, duplicating and
// reordering datagrams, exchanging ordered, sequenced and fragmented traffic
// in both directions until everything has arrived (bounded in time).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "base/log.h"
#include "base/log_capture.h"
#include "support/net/lossy_socket.h"
#include "support/net/transport_harness.h"

namespace zk {
namespace {
using namespace test;

// One ordered and one sequenced message go out per tick, so both streams are fully sent after 150
// ticks; later ticks only wait for resends.
constexpr int ordered_count = 150;
constexpr int sequenced_count = 150;
constexpr int fragmented_count = 8;
constexpr size_t fragmented_size = 5000;

// Needs a size of at least 3: the kind, then n as two bytes, high byte first (n = 300 gives 1,
// 44). The bytes after that depend on both position and n, so a fragment put in the wrong place or
// taken from another message changes the payload: for n = 2, byte 3 is 3 * 31 + 2 = 95.
std::vector<uint8_t> tagged(char kind, int n, size_t size = 3) {
  std::vector<uint8_t> p(size);
  p[0] = uint8_t(kind);
  p[1] = uint8_t(n >> 8);
  p[2] = uint8_t(n);
  for (size_t i = 3; i < size; ++i) p[i] = uint8_t(i * 31 + size_t(n));
  return p;
}

struct End {
  End(uint32_t seed) {
    auto sock = std::make_unique<LossySocket>(bind_loopback(), Faults{0.1, 0.1, 0.1}, seed);
    // Taken before the move below hands the socket to the transport; the pointer is good only
    // while that transport lives.
    lossy = sock.get();
    address = sock->local_address();
    TransportSettings s;
    s.idle_timeout = 2s;
    auto h = make_transport(std::move(sock), s);
    transport = std::move(h.transport);
    packets = std::move(h.packets);
    events = std::move(h.events);
  }

  void send(std::vector<uint8_t> payload, Ordering ordering) {
    packets.send({peer, std::move(payload), Delivery::reliable, ordering});
  }

  void collect() {
    while (auto e = events.try_recv()) {
      const TransportEvent& ev = *e.value;
      if (ev.kind == TransportEvent::Kind::timeout) ++timeouts;
      if (ev.kind != TransportEvent::Kind::packet) continue;
      const auto& p = ev.packet.payload;
      // A failed ASSERT returns from collect() alone; the test's loop carries on.
      ASSERT_GE(p.size(), 3u);
      int n = p[1] << 8 | p[2];
      switch (p[0]) {
        case 'O': ordered.push_back(n); break;
        case 'S': sequenced.push_back(n); break;
        case 'F':
          EXPECT_EQ(p, tagged('F', n, fragmented_size)) << "fragmented payload " << n << " corrupted";
          // A set, so a repeat would not show here; the ordered and sequenced numbers go into
          // vectors, where it would.
          fragmented.insert(n);
          break;
        default: break;
      }
    }
  }

  // Sequenced messages may be skipped when a newer one has overtaken them, so only the last, 149,
  // is required. Ordered ones must number exactly 150.
  bool complete() const {
    return int(ordered.size()) == ordered_count && !sequenced.empty() && sequenced.back() == sequenced_count - 1 &&
           int(fragmented.size()) == fragmented_count;
  }

  LossySocket* lossy = nullptr;
  SocketAddress address, peer;
  std::unique_ptr<Transport> transport;
  Sender<OutgoingPacket> packets;
  Receiver<TransportEvent> events;
  std::vector<int> ordered, sequenced;
  std::set<int> fragmented;
  int timeouts = 0;
};

TEST(LossyIntegrationTest, OrderedSequencedAndFragmentedTrafficSurvivesBothWays) {
  log::Capture quiet;  // duplicated fragments are logged as errors; expected here
  End a(1), b(2);
  a.peer = b.address;
  b.peer = a.address;
  // Each end knows the other, as a server knows a player after its join.
  a.packets.send(OutgoingPacket::validated(a.peer));
  b.packets.send(OutgoingPacket::validated(b.peer));
  a.transport->poll(Clock::now());
  b.transport->poll(Clock::now());
  // Running out of time is no failure by itself: the loop ends and the checks below show what is
  // missing.
  auto deadline = Clock::now() + 30s;
  int tick = 0;
  while (Clock::now() < deadline && !(a.complete() && b.complete())) {
    for (End* e : {&a, &b}) {
      if (tick < ordered_count) e->send(tagged('O', tick), Ordering::ordered(1));
      if (tick < sequenced_count) e->send(tagged('S', tick), Ordering::sequenced(2));
      // Ticks 0, 16, ... 112 carry the large messages 0 to 7, spread among the small ones.
      if (tick % 16 == 0 && tick / 16 < fragmented_count) e->send(tagged('F', tick / 16, fragmented_size), {});
      // Steady filler: acknowledgements ride on reliable packets, and a lost
      // packet is resent only once 33 newer ones are acknowledged.
      e->send(tagged('X', tick), {});
    }
    a.transport->poll(Clock::now());
    b.transport->poll(Clock::now());
    a.collect();
    b.collect();
    ++tick;
    std::this_thread::sleep_for(1ms);
  }
  for (End* e : {&a, &b}) {
    SCOPED_TRACE(e == &a ? "a" : "b");
    std::vector<int> expected(ordered_count);
    for (int i = 0; i < ordered_count; ++i) expected[size_t(i)] = i;
    // Comparing the whole list catches loss, repeats and wrong order at once.
    EXPECT_EQ(e->ordered, expected);
    // Gaps are allowed, a step back is not.
    EXPECT_TRUE(std::is_sorted(e->sequenced.begin(), e->sequenced.end()));
    ASSERT_FALSE(e->sequenced.empty());
    EXPECT_EQ(e->sequenced.back(), sequenced_count - 1);
    EXPECT_EQ(int(e->fragmented.size()), fragmented_count);
    EXPECT_EQ(e->timeouts, 0);
    // Proves that the faults really happened; otherwise the test could pass over a clean link.
    EXPECT_GT(e->lossy->counts().dropped, 0u);
    EXPECT_GT(e->lossy->counts().duplicated, 0u);
    EXPECT_GT(e->lossy->counts().reordered, 0u);
  }
}

}  // namespace
}  // namespace zk
