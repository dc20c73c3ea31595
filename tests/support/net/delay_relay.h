// A lossy, delaying UDP relay on loopback for end-to-end figures: the client
// talks to `client_side()`, the relay talks to the server from its own port.
// Every datagram waits `delay` each way; the client's datagrams are dropped at
// seeded random with chance `drop` (the server's never, so an acknowledgement
// is never what was lost).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "transport/address.h"

namespace zk::test {

class DelayRelay {
 public:
  DelayRelay(const SocketAddress& server, std::chrono::milliseconds delay, double drop, uint32_t seed);
  ~DelayRelay();
  DelayRelay(const DelayRelay&) = delete;
  DelayRelay& operator=(const DelayRelay&) = delete;

  bool ok() const { return client_fd_ >= 0 && server_fd_ >= 0; }
  const SocketAddress& client_side() const { return client_side_; }
  uint64_t forwarded() const { return forwarded_.load(); }
  uint64_t dropped() const { return dropped_.load(); }

 private:
  void run(SocketAddress server, std::chrono::milliseconds delay, double drop, uint32_t seed);

  int client_fd_ = -1;
  int server_fd_ = -1;
  SocketAddress client_side_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> forwarded_{0};
  std::atomic<uint64_t> dropped_{0};
  std::thread thread_;
};

}  // namespace zk::test
