// Our transport: the receive path without a socket, and two transports on
// loopback exchanging reliable 4-byte messages (round trip; messages per
// second with 1 and with 64 in flight). The same exchanges over ENet are in
// bench_enet.cpp; the baseline for the receive path is the bare cost of
// handing a 4-byte payload to the game (copy into an event, channel send).
// BM_StrangersMemory: what 5,000 strangers sending one Connect each cost the
// heap (the transport made a full connection of 60 KB for each before).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "transport/transport.h"
#include "transport/udp_socket.h"

namespace zk {
namespace {

class NullSocket final : public DatagramSocket {
 public:
  std::error_code send_to(std::span<const uint8_t>, const SocketAddress&) override { return {}; }
  Received recv_from(std::span<uint8_t>) override { return {}; }
  SocketAddress local_address() const override { return SocketAddress::loopback_v4(1); }
};

std::vector<uint8_t> reliable_datagram(uint16_t seq) {
  std::vector<uint8_t> d{0x54, 0x09, 0x00, 0x01, 0x00};
  wire::put_ack(d, {seq, 65535, 0});
  d.insert(d.end(), {1, 0, 0, 0});
  return d;
}

void BM_ReceiveReliableDatagram(benchmark::State& state) {
  auto h = make_transport(std::make_unique<NullSocket>());
  const SocketAddress peer = SocketAddress::loopback_v4(40000);
  Instant now = Clock::now();
  h.transport->send({peer, {0}, Delivery::unreliable, {}}, now);  // an established connection
  std::vector<uint8_t> d = reliable_datagram(0);
  uint16_t seq = 0;
  for (auto _ : state) {
    d[5] = uint8_t(seq >> 8);  // sequence number field, so the window keeps moving
    d[6] = uint8_t(seq);
    ++seq;
    h.transport->receive_datagram(peer, d, now);
    auto e = h.events.try_recv();
    benchmark::DoNotOptimize(e);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceiveReliableDatagram);

void BM_ReceiveBaseline_PayloadToChannel(benchmark::State& state) {
  auto [tx, rx] = channel<TransportEvent>();
  const SocketAddress peer = SocketAddress::loopback_v4(40000);
  std::vector<uint8_t> d = reliable_datagram(0);
  for (auto _ : state) {
    TransportEvent ev{TransportEvent::Kind::packet, peer, {peer, {d.begin() + 13, d.end()}, Delivery::reliable, {}}};
    tx.send(std::move(ev));
    auto e = rx.try_recv();
    benchmark::DoNotOptimize(e);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceiveBaseline_PayloadToChannel);

size_t heap_in_use() { return mallinfo2().uordblks; }

// Each stranger sends a bare Connect and is answered as the server does
// (ConnectAck and SpawnEntity, reliable); heap_growth is measured with them
// all there (the table keeps 4096), heap_left once they have timed out.
void BM_StrangersMemory(benchmark::State& state) {
  constexpr uint32_t strangers = 5000;
  const std::vector<uint8_t> connect{0x54, 0x09, 0x00, 0x00, 0x00, 0, 0, 0, 0};
  double growth = 0, left = 0, kept = 0;
  for (auto _ : state) {
    auto h = make_transport(std::make_unique<NullSocket>());
    Instant now = Clock::now();
    const size_t before = heap_in_use();
    for (uint32_t i = 0; i < strangers; ++i) {
      const auto from = SocketAddress::ipv4({10, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)}, 40000);
      h.transport->receive_datagram(from, connect, now);
      h.transport->send({from, {0, 0, 0, 0}, Delivery::reliable, {}}, now);
      h.transport->send({from, {1, 0, 0, 0, 0, 0, 0, 0}, Delivery::reliable, {}}, now);
      while (h.events.try_recv()) {
      }
    }
    growth = double(heap_in_use() - before);
    kept = double(h.transport->stranger_count());
    now += h.transport->settings().idle_timeout;
    h.transport->poll(now);
    while (h.events.try_recv()) {
    }
    left = double(heap_in_use()) - double(before);
  }
  state.counters["record_bytes"] = double(StrangerTable::bytes_per_record());
  state.counters["strangers_kept"] = kept;
  state.counters["heap_growth"] = growth;
  state.counters["heap_per_kept"] = kept > 0 ? growth / kept : 0;
  state.counters["heap_left"] = left;
}
BENCHMARK(BM_StrangersMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

// Two transports on loopback, polled from this thread. B echoes every message.
struct Pair {
  Pair() {
    std::error_code ec;
    auto sa = UdpSocket::bind(SocketAddress::loopback_v4(0), ec);
    auto sb = UdpSocket::bind(SocketAddress::loopback_v4(0), ec);
    a_addr = sa->local_address();
    b_addr = sb->local_address();
    // A is the client, which speaks first; B the server, which has taken A's
    // token already: the echo is timed, not the handshake.
    TransportSettings client;
    client.accept_unknown_peers = false;
    a = make_transport(std::move(sa), client);
    b = make_transport(std::move(sb));
    b.packets.send(OutgoingPacket::validated(a_addr));
  }
  void send_a(uint32_t n) {
    a.packets.send({b_addr, {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}, Delivery::reliable, {}});
  }
  // One cycle of each side as their socket threads run it: A's thread, woken
  // by the handover, polls without reading (sends what was handed over), B's,
  // woken by the datagram, polls (receives), B's game echoes and B's thread,
  // woken by that handover, polls again at once without reading; then A's,
  // woken by the echo, polls to receive.
  // Returns the new echoes A received; an echo seen again counts as a duplicate.
  size_t step() {
    a.transport->poll(Clock::now(), false);
    b.transport->poll(Clock::now());
    bool echoed_any = false;
    while (auto e = b.events.try_recv()) {
      if (e.value->kind != TransportEvent::Kind::packet) continue;
      b.packets.send({a_addr, std::move(e.value->packet.payload), Delivery::reliable, {}});
      echoed_any = true;
    }
    if (echoed_any) b.transport->poll(Clock::now(), false);
    a.transport->poll(Clock::now());
    size_t echoes = 0;
    while (auto e = a.events.try_recv()) {
      if (e.value->kind != TransportEvent::Kind::packet) continue;
      const auto& p = e.value->packet.payload;
      const uint32_t n = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      if (n >= echoed.size()) echoed.resize(size_t(n) * 2 + 1024);
      if (echoed[n]) ++duplicates;
      else ++echoes;
      echoed[n] = true;
    }
    return echoes;
  }
  std::vector<bool> echoed;
  size_t duplicates = 0;
  TransportHandles a, b;
  SocketAddress a_addr, b_addr;
};

void BM_ZarnokReliableEcho(benchmark::State& state) {
  const auto in_flight = size_t(state.range(0));
  Pair p;
  size_t outstanding = 0;
  uint32_t n = 0;
  size_t done = 0;
  for (auto _ : state) {
    while (outstanding < in_flight) {
      p.send_a(n++);
      ++outstanding;
    }
    // One iteration: until at least one echo is back.
    size_t got = 0;
    while (got == 0) got = p.step();
    outstanding -= got;
    done += got;
  }
  state.SetItemsProcessed(int64_t(done));
  state.counters["msgs_per_s"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
  state.counters["duplicates"] = double(p.duplicates);
}
// Beyond 32 in flight the rest wait in the sender's queue for the window.
BENCHMARK(BM_ZarnokReliableEcho)->Arg(1)->Arg(32)->Arg(64)->Arg(512)->UseRealTime();

// The floor: the same echo as bare UDP datagrams, one per message each way,
// with the same number of messages outstanding.
void BM_RawUdpEcho(benchmark::State& state) {
  const auto in_flight = size_t(state.range(0));
  std::error_code ec;
  auto a = UdpSocket::bind(SocketAddress::loopback_v4(0), ec);
  auto b = UdpSocket::bind(SocketAddress::loopback_v4(0), ec);
  const SocketAddress a_addr = a->local_address(), b_addr = b->local_address();
  std::vector<uint8_t> buf(64);
  size_t outstanding = 0, done = 0;
  uint32_t n = 0;
  for (auto _ : state) {
    while (outstanding < in_flight) {
      const uint32_t m = n++;
      (void)a->send_to(std::vector<uint8_t>{uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16), uint8_t(m >> 24)}, b_addr);
      ++outstanding;
    }
    size_t got = 0;
    while (got == 0) {
      for (Received r = b->recv_from(buf); r.status == Received::Status::datagram; r = b->recv_from(buf))
        (void)b->send_to(std::span<const uint8_t>(buf.data(), r.size), a_addr);
      for (Received r = a->recv_from(buf); r.status == Received::Status::datagram; r = a->recv_from(buf)) ++got;
    }
    outstanding -= got;
    done += got;
  }
  state.SetItemsProcessed(int64_t(done));
  state.counters["msgs_per_s"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawUdpEcho)->Arg(1)->Arg(64)->UseRealTime();

}  // namespace
}  // namespace zk

BENCHMARK_MAIN();
