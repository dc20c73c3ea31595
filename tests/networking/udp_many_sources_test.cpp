// Many strangers through real UDP: a transport that accepts unknown peers (a
// server) hears from sources 127.0.0.2 upward, each from its own socket, and
// keeps a record for at most 50 it has not validated, the least recently
// heard making room for a newer one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "support/net/transport_harness.h"

namespace zk {
namespace {
using namespace std::chrono_literals;

constexpr size_t cap = 50;
constexpr size_t sources = 60;

struct Strangers {
  std::vector<std::unique_ptr<UdpSocket>> sockets;
  std::vector<SocketAddress> addresses;
};

// One socket per source address 127.0.0.2, 127.0.0.3, ...
Strangers bind_strangers(size_t n) {
  Strangers s;
  for (size_t i = 0; i < n; ++i) {
    std::error_code ec;
    auto sock = UdpSocket::bind(SocketAddress::ipv4({127, 0, 0, uint8_t(2 + i)}, 0), ec);
    EXPECT_TRUE(sock) << "127.0.0." << 2 + i << ": " << ec.message();
    if (!sock) return {};
    s.addresses.push_back(sock->local_address());
    s.sockets.push_back(std::move(sock));
  }
  return s;
}

struct Server {
  Server() {
    auto sock = test::bind_loopback();
    socket = sock.get();
    address = sock->local_address();
    TransportSettings settings;  // the defaults (unknown peers welcome), with a small table
    settings.max_strangers = cap;
    TransportHandles h = make_transport(std::move(sock), settings);
    transport = std::move(h.transport);
    packets = std::move(h.packets);
    events = std::move(h.events);
  }
  // Polls at least once, and until `expected` datagrams have become packet
  // events (at most 2 s); returns every event raised meanwhile.
  std::vector<TransportEvent> receive(size_t expected) {
    std::vector<TransportEvent> out;
    size_t packets_seen = 0;
    auto deadline = std::chrono::steady_clock::now() + 2s;
    do {
      if (expected > 0) test::wait_readable(socket->fd(), 10ms);
      transport->poll(now);
      while (auto e = events.try_recv()) {
        packets_seen += e.value->kind == TransportEvent::Kind::packet;
        out.push_back(std::move(*e.value));
      }
    } while (packets_seen < expected && std::chrono::steady_clock::now() < deadline);
    return out;
  }
  size_t retained(const Strangers& s, size_t from, size_t to) const {
    size_t n = 0;
    for (size_t i = from; i < to; ++i) n += transport->connection(s.addresses[i]).has_value();
    return n;
  }

  Instant now = Clock::now();
  std::unique_ptr<Transport> transport;
  Sender<OutgoingPacket> packets;
  Receiver<TransportEvent> events;
  UdpSocket* socket = nullptr;
  SocketAddress address;
};

// An unreliable datagram carrying the source's index, so every delivery is traceable.
std::vector<uint8_t> hello(size_t i) { return {0x54, 0x09, 0x00, 0x00, 0x00, uint8_t(i)}; }

size_t count_kind(const std::vector<TransportEvent>& events, TransportEvent::Kind kind) {
  return size_t(std::count_if(events.begin(), events.end(), [kind](const auto& e) { return e.kind == kind; }));
}

TEST(UdpManySourcesTest, FiftyStrangersAreKeptAndTheLeastRecentlyHeardMakeRoom) {
  Strangers s = bind_strangers(sources);
  ASSERT_EQ(s.sockets.size(), sources);
  Server server;
  const size_t over = sources - cap;

  // Sent one after the other, so they queue at the server in this order; the
  // first ones make room for the last and time out as idle ones would.
  for (size_t i = 0; i < sources; ++i) ASSERT_FALSE(s.sockets[i]->send_to(hello(i), server.address));
  auto events = server.receive(sources);
  ASSERT_EQ(count_kind(events, TransportEvent::Kind::packet), sources) << "every datagram is processed";
  size_t packet = 0;
  for (const TransportEvent& e : events) {
    if (e.kind != TransportEvent::Kind::packet) continue;
    EXPECT_EQ(e.packet.source, s.addresses[packet]);
    EXPECT_EQ(e.packet.payload, std::vector<uint8_t>{uint8_t(packet)});
    ++packet;
  }
  EXPECT_EQ(count_kind(events, TransportEvent::Kind::timeout), over);
  EXPECT_EQ(server.transport->stranger_count(), cap);
  EXPECT_EQ(server.retained(s, 0, over), 0u);
  EXPECT_EQ(server.retained(s, over, sources), cap);

  // Five validated by the game leave the table for full connections; the
  // forgotten ten come back: five find the room, five push out the strangers
  // heard from least recently.
  for (size_t i = over; i < over + 5; ++i) server.packets.send(OutgoingPacket::validated(s.addresses[i]));
  server.receive(0);
  EXPECT_EQ(server.transport->stranger_count(), cap - 5);
  for (size_t i = 0; i < over; ++i) ASSERT_FALSE(s.sockets[i]->send_to(hello(i), server.address));
  events = server.receive(over);
  EXPECT_EQ(count_kind(events, TransportEvent::Kind::packet), over);
  EXPECT_EQ(count_kind(events, TransportEvent::Kind::timeout), 5u);
  EXPECT_EQ(server.retained(s, 0, over), over);
  EXPECT_EQ(server.retained(s, over, over + 5), 5u) << "validated ones stay";
  EXPECT_EQ(server.retained(s, over + 5, over + 10), 0u);
  EXPECT_EQ(server.transport->stranger_count(), cap);
  EXPECT_EQ(server.transport->connection_count(), cap + 5);

  // Answering the validated ones establishes them.
  for (size_t i = over; i < over + 5; ++i) server.packets.send({s.addresses[i], {0x01}, Delivery::unreliable, {}});
  EXPECT_EQ(count_kind(server.receive(0), TransportEvent::Kind::connect), 5u);

  // Silence: everything times out, the established ones also disconnect.
  server.now += server.transport->settings().idle_timeout;
  events = server.receive(0);
  EXPECT_EQ(count_kind(events, TransportEvent::Kind::timeout), cap + 5);
  EXPECT_EQ(count_kind(events, TransportEvent::Kind::disconnect), 5u);
  EXPECT_EQ(server.transport->connection_count(), 0u);
}

}  // namespace
}  // namespace zk
