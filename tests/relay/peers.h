// Real loopback UDP peers for the relay's tests: each records what arrives on
// its own thread, and an echo peer sends every datagram back to its source
// with its own time stamped in, so both one-way delays can be read off one
// process's clock.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "transport/settings.h"
#include "transport/udp_socket.h"

namespace zk::test {

int64_t now_ns();

// What each test datagram carries.
struct Probe {
  uint32_t seq = 0;
  uint32_t tag = 0;       // which client sent it
  int64_t sent_ns = 0;    // when the client sent it
  int64_t echoed_ns = 0;  // when the echo peer sent it back (0 before)
};
std::array<uint8_t, 24> encode(const Probe& p);
std::optional<Probe> decode(std::span<const uint8_t> bytes);

struct Arrival {
  Probe probe;
  SocketAddress from;
  int64_t at_ns = 0;
};

class Peer {
 public:
  // Null when `at` cannot be bound (no IPv6 here, say).
  static std::unique_ptr<Peer> bind(const SocketAddress& at, bool echo);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  SocketAddress address() const { return socket_->local_address(); }
  void send(const Probe& p, const SocketAddress& to);
  std::vector<Arrival> arrivals() const;
  // True once `count` datagrams have arrived; false after `timeout`.
  bool wait_for(size_t count, std::chrono::milliseconds timeout) const;

 private:
  Peer(std::unique_ptr<UdpSocket> socket, bool echo);
  void run();

  std::unique_ptr<UdpSocket> socket_;
  bool echo_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Arrival> arrivals_;
  std::thread thread_;
};

// What a receiver saw of a flow numbered 0..sent-1.
struct FlowFigures {
  size_t lost = 0;        // numbers that never arrived
  size_t duplicated = 0;  // arrivals beyond the first of a number
  size_t late = 0;        // first arrivals after a higher number had arrived
};
FlowFigures flow_figures(const std::vector<Arrival>& arrivals, size_t sent);

struct Quartiles {
  double min = 0, lower = 0, median = 0, upper = 0;
};
Quartiles quartiles(std::vector<double> ms);

struct Spread {
  double mean_ms = 0, sd_ms = 0, min_ms = 0;
};
Spread spread(const std::vector<double>& ms);

}  // namespace zk::test
