// The baseline: the same reliable 4-byte echo over ENet on loopback.
#ifdef ZARNOK_BENCH_ENET
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <cstring>
#include <stdexcept>

namespace {

// Holds both ends of one connection in a single thread, so nothing moves unless a method services
// the hosts. The constructor returns only once both sides have seen the connection, and `step`
// then carries messages out and echoes back.
struct EnetPair {
  EnetPair() {
    if (enet_initialize() != 0) throw std::runtime_error("enet_initialize");
    ENetAddress any{};
    enet_address_set_host(&any, "127.0.0.1");
    // Port 0 lets the system pick a free port; the client reads it back from `server->address`.
    any.port = 0;
    server = enet_host_create(&any, 4, 1, 0, 0);
    client = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!server || !client) throw std::runtime_error("enet_host_create");
    ENetAddress to = server->address;
    enet_address_set_host(&to, "127.0.0.1");
    peer = enet_host_connect(client, &to, 1, 0);
    bool client_up = false, server_up = false;
    // Zero timeouts never block, so the two sides take turns to finish the handshake; the bound
    // turns a failed one into an exception.
    for (int i = 0; i < 100000 && !(client_up && server_up); ++i) {
      ENetEvent e;
      while (enet_host_service(client, &e, 0) > 0) client_up |= e.type == ENET_EVENT_TYPE_CONNECT;
      while (enet_host_service(server, &e, 0) > 0) server_up |= e.type == ENET_EVENT_TYPE_CONNECT;
    }
    if (!client_up || !server_up) throw std::runtime_error("enet connect");
  }
  ~EnetPair() {
    enet_host_destroy(client);
    enet_host_destroy(server);
    enet_deinitialize();
  }
  void send(uint32_t n) { enet_peer_send(peer, 0, enet_packet_create(&n, 4, ENET_PACKET_FLAG_RELIABLE)); }
  size_t step() {
    ENetEvent e;
    // Sends the queued messages; with no event to fill, anything received stays queued for the
    // loop below.
    enet_host_service(client, nullptr, 0);
    while (enet_host_service(server, &e, 0) > 0) {
      if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
      enet_peer_send(e.peer, 0, enet_packet_create(e.packet->data, e.packet->dataLength, ENET_PACKET_FLAG_RELIABLE));
      enet_packet_destroy(e.packet);
    }
    // Sends the echoes now instead of at the server's next service call.
    enet_host_flush(server);
    size_t echoes = 0;
    while (enet_host_service(client, &e, 0) > 0) {
      if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
      ++echoes;
      enet_packet_destroy(e.packet);
    }
    return echoes;
  }
  ENetHost* server = nullptr;
  ENetHost* client = nullptr;
  ENetPeer* peer = nullptr;
};

void BM_EnetReliableEcho(benchmark::State& state) {
  const auto in_flight = size_t(state.range(0));
  EnetPair p;
  size_t outstanding = 0, done = 0;
  uint32_t n = 0;
  for (auto _ : state) {
    while (outstanding < in_flight) {
      p.send(n++);
      ++outstanding;
    }
    // An iteration ends with one or more echoes: if 3 of 64 return, 61 stay outstanding and the
    // next iteration sends 3. Throughput therefore counts `done`, not iterations.
    size_t got = 0;
    while (got == 0) got = p.step();
    outstanding -= got;
    done += got;
  }
  state.SetItemsProcessed(int64_t(done));
  state.counters["msgs_per_s"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EnetReliableEcho)->Arg(1)->Arg(64)->UseRealTime();

}  // namespace
#endif
