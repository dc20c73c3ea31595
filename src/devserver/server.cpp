/*
 * Turns transport events into log lines and, for a client's Connect message, into replies. poll()
 * advances the transport, then drains its event queue: packets go to on_packet(), which decodes
 * them and may answer through send_reliable(), while connect and timeout events update the set of
 * client addresses. Replies go out through the packet queue of the same transport handles.
 */
#include "devserver/server.h"

#include <fmt/format.h>

#include "messages/messages.h"

namespace zk {
namespace {
TransportSettings server_settings() {
  TransportSettings s;
  s.idle_timeout = std::chrono::seconds(2);
  // Clients drop a server they have not heard from for 2 s; a heartbeat
  // every half second keeps them connected while the game sends nothing.
  s.heartbeat_interval = std::chrono::milliseconds(500);
  return s;
}
}  // namespace

DevServer::DevServer(std::unique_ptr<DatagramSocket> socket, Print print)
    : net_(make_transport(std::move(socket), server_settings())), print_(std::move(print)) {
  // The socket was moved into the transport, so its address is read through net_.
  print_(fmt::format("Listening on {}", net_.transport->socket().local_address()));
}

void DevServer::poll(Instant now) {
  net_.transport->poll(now);
  while (auto next = net_.events.try_recv()) {
    const TransportEvent& e = *next.value;
    switch (e.kind) {
      case TransportEvent::Kind::packet: on_packet(e.packet); break;
      case TransportEvent::Kind::connect:
        clients_.insert(e.address);
        print_(fmt::format("Client connected: {}", e.address));
        break;
      case TransportEvent::Kind::timeout:
        // erase() returns 0 for an address not in the set, so the timeout of an unknown peer
        // prints nothing.
        if (clients_.erase(e.address) > 0) print_(fmt::format("Forgot client {}: timed out", e.address));
        break;
      case TransportEvent::Kind::disconnect: print_(fmt::format("Client disconnected: {}", e.address)); break;
    }
  }
}

void DevServer::on_packet(const Packet& packet) {
  auto decoded = decode_client_message(packet.payload);
  if (!decoded) {
    // A bad payload costs one log line: the packet is dropped and poll() goes on with the next
    // event.
    print_(fmt::format("Got undecodable message from {}: {}", packet.source, decoded.error.to_string()));
    return;
  }
  print_(fmt::format("Got {} from {}", *decoded.message, packet.source));
  if (*decoded.message == ClientMessage::Connect) {
    send_reliable(packet.source, encode(ServerMessage(ConnectAck{})));
    send_reliable(packet.source, encode(ServerMessage(SpawnEntity{EntityKind::Tank})));
  }
}

void DevServer::send_reliable(const SocketAddress& to, std::vector<uint8_t> payload) {
  net_.packets.send({to, std::move(payload), Delivery::reliable, Ordering::none()});
}

}  // namespace zk
