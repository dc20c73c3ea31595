// A client on a real UDP socket on loopback that speaks through the transport
// directly: what it sends is up to the test, and everything the server sends
// is kept in order.
#pragma once

#include "messages/messages.h"
#include "transport/transport.h"
#include "transport/udp_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace zk::test {

class UdpPeer {
 public:
  UdpPeer() {
    std::error_code ec;
    auto socket = UdpSocket::bind(SocketAddress::parse("127.0.0.1:0").value(), ec);
    EXPECT_TRUE(socket) << ec.message();
    TransportSettings settings;
    settings.idle_timeout = std::chrono::seconds(2);
    settings.accept_unknown_peers = false;  // a client: it speaks first
    handles_ = make_transport(std::move(socket), settings);
  }
  void send(const SocketAddress& to, std::vector<uint8_t> payload, Delivery delivery = Delivery::reliable) {
    handles_.packets.send({to, std::move(payload), delivery, Ordering::none()});
  }
  // Polls for `d`, sending a heartbeat to `to` every half second as a client does.
  void pump(std::chrono::milliseconds d, const std::optional<SocketAddress>& heartbeat_to = std::nullopt) {
    const Instant end = Clock::now() + d;
    Instant next_heartbeat = Clock::now();
    while (Clock::now() < end) {
      if (heartbeat_to && Clock::now() >= next_heartbeat) {
        send(*heartbeat_to, encode(ClientMessage::Heartbeat), Delivery::unreliable);
        next_heartbeat += std::chrono::milliseconds(500);
      }
      handles_.transport->poll(Clock::now());
      while (auto e = handles_.events.try_recv()) {
        if (e.value->kind == TransportEvent::Kind::timeout) timed_out = true;
        if (e.value->kind != TransportEvent::Kind::packet) continue;
        auto m = decode_server_message(e.value->packet.payload);
        if (m) {
          received.push_back(*m.message);
          raw.push_back(e.value->packet.payload);
        } else {
          ++undecodable;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  template <typename M>
  std::vector<M> all() const {
    std::vector<M> out;
    for (const auto& m : received)
      if (auto p = std::get_if<M>(&m)) out.push_back(*p);
    return out;
  }
  std::vector<ServerMessage> received;
  std::vector<std::vector<uint8_t>> raw;  // each of `received` as it came
  size_t undecodable = 0;
  bool timed_out = false;

 private:
  TransportHandles handles_;
};

}  // namespace zk::test
