// Hostile traffic for the flood tool: one UDP socket per loopback source
// address 127.0.0.2, 127.0.0.3, ..., taking turns, sending four kinds of
// datagrams in turn at a fixed overall rate from their own thread:
//
//   undecodable     a valid unreliable packet whose payload is no server message
//   garbage         random bytes, no protocol identifier
//   fragment        reliable fragments of 1024 bytes that never complete
//   empty ordered   reliable ordered packets with no payload, ahead of their stream
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "transport/udp_socket.h"

namespace zk::flood {

enum class Kind { undecodable, garbage, fragment, empty_ordered };

// "undecodable", "garbage", "fragment" or "empty-ordered".
std::optional<Kind> kind_named(std::string_view name);

struct FloodCounts {
  std::atomic<uint64_t> undecodable{0}, garbage{0}, fragment{0}, empty_ordered{0};
  std::atomic<uint64_t> send_errors{0};
  uint64_t total() const { return undecodable + garbage + fragment + empty_ordered; }
};

class Flood {
 public:
  Flood() = default;
  ~Flood() { stop(); }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  // Binds one socket to each of `sources` addresses from 127.0.0.2 on; false and `error` on failure.
  bool open(int sources, std::string& error);
  // Sends at `per_second` datagrams in all to `target` until stop(), the
  // kinds taking turns.
  void start(const SocketAddress& target, double per_second, std::vector<Kind> kinds, uint32_t seed);
  void stop();

  const FloodCounts& counts() const { return counts_; }
  const std::vector<SocketAddress>& sources() const { return addresses_; }

 private:
  void run(SocketAddress target, double per_second, std::vector<Kind> kinds, uint32_t seed);

  std::vector<std::unique_ptr<UdpSocket>> sockets_;
  std::vector<SocketAddress> addresses_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  FloodCounts counts_;
};

}  // namespace zk::flood
