// Test support for the transport: hex bytes, event summaries, and a Harness
// that puts one transport on a real loopback UDP socket opposite a raw peer
// socket, driven by a manual clock.
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transport/transport.h"
#include "transport/udp_socket.h"

namespace zk::test {

using namespace std::chrono_literals;

// "54 09 00" -> {0x54, 0x09, 0x00}
std::vector<uint8_t> hex(std::string_view text);
std::string to_hex(std::span<const uint8_t> bytes);

// "connect", "timeout", "disconnect", or "packet <hex>" (empty payload: "packet").
std::string describe(const TransportEvent& e);

// Binds a UDP socket on 127.0.0.1 with a free port; fails the test otherwise.
std::unique_ptr<UdpSocket> bind_loopback();

// Waits up to `timeout` for `fd` to become readable.
bool wait_readable(int fd, std::chrono::milliseconds timeout);

class Harness {
 public:
  explicit Harness(TransportSettings settings = {});

  Instant now;  // the manual clock; only tests move it
  void advance(Clock::duration d) { now += d; }
  void poll() { transport->poll(now); }

  // The raw peer sends bytes to the transport, which then polls once.
  void peer_sends(const std::vector<uint8_t>& datagram);
  // The next datagram the transport sent to the peer (empty when none within 1 s).
  std::vector<uint8_t> peer_receives();
  // True when no datagram for the peer is waiting (after a short grace).
  bool peer_has_nothing();

  // Queues a packet for the peer and polls once. The harness's game speaks
  // first as a client would: when the transport has no record of the peer and
  // takes strangers (which speaks first to no one), it validates the peer first.
  void send(std::vector<uint8_t> payload, Delivery delivery, Ordering ordering = {});
  // The game's word that the peer is validated (it echoed a token); polls once.
  void validate();

  std::vector<TransportEvent> events();
  std::vector<std::string> event_texts();

  std::unique_ptr<Transport> transport;
  Sender<OutgoingPacket> packets;
  Receiver<TransportEvent> event_rx;
  UdpSocket* socket = nullptr;  // owned by the transport
  std::unique_ptr<UdpSocket> peer;
  SocketAddress address;       // the transport's
  SocketAddress peer_address;  // the raw peer's
};

// A reliable datagram as a peer would build it: base header, ack header, extra headers, payload.
std::vector<uint8_t> reliable(uint16_t seq, uint16_t ack, uint32_t bits, std::string_view rest_hex = "",
                              uint8_t ordering = 0);

}  // namespace zk::test
