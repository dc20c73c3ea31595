// One 32-byte datagram to a loopback echo peer and back, waited for before the
// next one goes:
//   BM_RoundTrip_Direct            the baseline: client and echo peer alone
//   BM_RoundTrip_Relay             through a relay with a perfect link each way
//   BM_RoundTrip_Relay1msEachWay   through "1ms" each way; `late_us` is how far
//                                  past the 2 ms the answer came, on average
//                                  (the relay's timing error plus the baseline)
#include <benchmark/benchmark.h>
#include <poll.h>

#include <array>
#include <atomic>
#include <thread>

#include "relay/relay.h"
#include "transport/settings.h"
#include "transport/udp_socket.h"

namespace zk {
namespace {

class EchoPeer {
 public:
  EchoPeer() {
    std::error_code ec;
    socket_ = UdpSocket::bind(SocketAddress::loopback_v4(0), ec);
    thread_ = std::thread([this] {
      std::array<uint8_t, 2048> buffer{};
      while (!stop_) {
        pollfd p{socket_->fd(), POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        for (Received r; (r = socket_->recv_from(buffer)).status == Received::Status::datagram;) {
          (void)socket_->send_to(std::span(buffer.data(), r.size), r.from);
        }
      }
    });
  }
  ~EchoPeer() {
    stop_ = true;
    thread_.join();
  }
  SocketAddress address() const { return socket_->local_address(); }

 private:
  std::unique_ptr<UdpSocket> socket_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void round_trips(benchmark::State& state, const char* profile) {
  EchoPeer echo;
  std::unique_ptr<Relay> relay;
  SocketAddress to = echo.address();
  Clock::duration both_ways{};
  if (profile) {
    RelaySettings settings;
    settings.server = echo.address();
    settings.up = settings.down = *LinkProfile::parse(profile);
    both_ways = settings.up.delay + settings.down.delay;
    relay = std::move(*Relay::start(settings));
    to = relay->listen_address();
  }
  std::error_code ec;
  auto client = UdpSocket::bind(SocketAddress::loopback_v4(0), ec);
  std::array<uint8_t, 32> out{}, in{};
  Clock::duration late{};
  for (auto _ : state) {
    const auto sent = Clock::now();
    (void)client->send_to(out, to);
    for (;;) {
      pollfd p{client->fd(), POLLIN, 0};
      ::poll(&p, 1, 1000);
      if (client->recv_from(in).status == Received::Status::datagram) break;
    }
    late += Clock::now() - sent - both_ways;
  }
  state.counters["late_us"] =
      benchmark::Counter(std::chrono::duration<double, std::micro>(late).count() / double(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}

void BM_RoundTrip_Direct(benchmark::State& state) { round_trips(state, nullptr); }
void BM_RoundTrip_Relay(benchmark::State& state) { round_trips(state, "0ms"); }
void BM_RoundTrip_Relay1msEachWay(benchmark::State& state) { round_trips(state, "1ms"); }
BENCHMARK(BM_RoundTrip_Direct)->UseRealTime();
BENCHMARK(BM_RoundTrip_Relay)->UseRealTime();
BENCHMARK(BM_RoundTrip_Relay1msEachWay)->UseRealTime();

}  // namespace
}  // namespace zk
BENCHMARK_MAIN();
