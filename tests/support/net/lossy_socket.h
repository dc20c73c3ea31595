// Fault injection for the network tests: wraps a real socket and, on send,
// drops, duplicates or holds back (reorders) datagrams at seeded random.
#pragma once

#include <memory>
#include <random>
#include <vector>

#include "transport/socket.h"

namespace zk::test {

struct Faults {
  double drop = 0;       // chance a datagram is not sent at all
  double duplicate = 0;  // chance it is sent twice
  double reorder = 0;    // chance it is held back and sent after the next one
};

class LossySocket final : public DatagramSocket {
 public:
  LossySocket(std::unique_ptr<DatagramSocket> inner, Faults faults, uint32_t seed);

  std::error_code send_to(std::span<const uint8_t> datagram, const SocketAddress& to) override;
  // Also releases a held-back datagram, so none waits for ever.
  Received recv_from(std::span<uint8_t> buffer) override;
  SocketAddress local_address() const override { return inner_->local_address(); }

  struct Counts {
    size_t sent = 0, dropped = 0, duplicated = 0, reordered = 0;
  };
  const Counts& counts() const { return counts_; }

 private:
  struct Held {
    std::vector<uint8_t> bytes;
    SocketAddress to;
  };
  bool chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  void release_held();

  std::unique_ptr<DatagramSocket> inner_;
  Faults faults_;
  std::mt19937 rng_;
  std::vector<Held> held_;
  Counts counts_;
};

}  // namespace zk::test
