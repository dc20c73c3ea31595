// Two transports talking over real loopback UDP, driven in lock step on a
// manual clock: the sender's datagrams can be dropped on purpose (every Nth
// while dropping is on), the receiver answers each round with one reliable
// packet so that acknowledgements travel back over the socket as they do in
// a game.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "transport/transport.h"
#include "transport/udp_socket.h"

namespace zk::test {

// A real UDP socket whose sends can be dropped: every `period`th datagram
// while `dropping` is set. Deterministic, so a failure replays exactly.
class DroppingSocket final : public DatagramSocket {
 public:
  explicit DroppingSocket(std::unique_ptr<UdpSocket> inner, uint32_t period)
      : inner_(std::move(inner)), period_(period) {}

  std::error_code send_to(std::span<const uint8_t> datagram, const SocketAddress& to) override {
    if (dropping && ++counter_ % period_ == 0) {
      ++dropped;
      return {};
    }
    return inner_->send_to(datagram, to);
  }
  Received recv_from(std::span<uint8_t> buffer) override { return inner_->recv_from(buffer); }
  SocketAddress local_address() const override { return inner_->local_address(); }

  bool dropping = false;
  size_t dropped = 0;

 private:
  std::unique_ptr<UdpSocket> inner_;
  uint32_t period_;
  uint32_t counter_ = 0;
};

struct Endpoint {
  std::unique_ptr<Transport> transport;
  Sender<OutgoingPacket> packets;
  Receiver<TransportEvent> events;
  SocketAddress address;

  std::vector<TransportEvent> take_events() {
    std::vector<TransportEvent> out;
    while (auto e = events.try_recv()) out.push_back(std::move(*e.value));
    return out;
  }
};

// Binds 127.0.0.1:0, wraps the socket in a DroppingSocket and builds the transport.
Endpoint make_endpoint(DroppingSocket** dropper, uint32_t drop_period = 97);

// The payload of message `n`: a marker byte and n as little-endian u32.
std::vector<uint8_t> numbered(uint8_t marker, uint32_t n);
// The number in a payload made by numbered(marker, n), or -1 for another marker.
int64_t number_of(const std::vector<uint8_t>& payload, uint8_t marker);

}  // namespace zk::test
