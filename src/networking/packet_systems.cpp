#include "networking/packet_systems.h"

#include "networking/print.h"

#include <utility>

namespace zk {

void ClientSenderSystem::operator()(World& world) {
  auto& packets = world.resource<Events<NetworkPacket>>();
  // Leaving here on a frame with nothing to send also avoids the log line below and a needless
  // wake.
  if (reader.unread(packets) == 0) return;

  const ConnectedServer& connection = world.resource<ConnectedServer>();
  std::optional<SocketAddress> destination;
  if (connection.server()) destination = connection.server()->addr();
  else destination = connection.connect_address();
  if (!destination) {
    log::info("Not connected to server. Cannot send message.");
    return;
  }

  const PacketSender& out = world.resource<PacketSender>();
  for (const NetworkPacket& packet : reader.read(packets)) {
    if (!out.sender.send(packet.to_packet(*destination))) fatal("networking: the socket thread is gone");
  }
  // One wake after the loop covers the whole batch.
  if (out.waker) out.waker->wake();
}

void apply_connection_event(ConnectedServer& connection, const TransportEvent& event) {
  switch (event.kind) {
    case TransportEvent::Kind::connect:
      // Only the server the player is connecting to becomes the server: an
      // answer from anywhere else must not take the session over.
      if (connection.server() || connection.connect_address() != event.address) return;
      connection.on_connect(NetworkServer(event.address));
      println("Connected to server @ {}", debug_text(connection.server()));
      break;
    case TransportEvent::Kind::timeout:
      if (connection.connect_address() == event.address) {
        log::warn("Couldn't connect to server: {}", event.address);
        connection.on_attempt_dropped();
      }
      println("Socket timeout: {}", event.address);
      break;
    case TransportEvent::Kind::disconnect:
      // Only the connected server's end ends the session: a server the player
      // left, or any other peer, timing out changes nothing.
      if (!connection.server() || connection.server()->addr() != event.address) return;
      println("Disconnected from server @ {}", debug_text(connection.server()));
      connection.on_dropped();
      break;
    case TransportEvent::Kind::packet: fatal("apply_connection_event: a packet is not a connection event");
  }
}

// Runs on each packet before it is decoded, so even an undecodable one can complete the
// connection. Once a server is set, later packets return at once.
void complete_connection_on_answer(ConnectedServer& connection, const SocketAddress& source) {
  if (connection.server() || connection.connect_address() != source) return;
  apply_connection_event(connection, TransportEvent::connect(source));
}

std::optional<TransportEvent> next_transport_event(const PacketReceiver& receiver) {
  TryRecv<TransportEvent> r = receiver.receiver.try_recv();
  if (r.status == RecvStatus::disconnected) fatal("networking: the socket thread is gone");
  return std::move(r.value);
}

void DebugTick::operator()(World& world) {
  if (const auto* connection = world.get_resource<ConnectedServer>(); connection && connection->attempt() != attempt) {
    attempt = connection->attempt();
    acked = spawned = announced = said_farewell = false;
  }
  for (const ReceivedPacket<ServerMessage>& packet : reader.read(world)) {
    // Thirty a second once joined, and the scoreboard each second: the overlay
    // and the scoreboard show them rather than the log.
    if (std::holds_alternative<Snapshot>(packet.message) || std::holds_alternative<Scores>(packet.message)) continue;
    if (std::holds_alternative<ConnectAck>(packet.message) && std::exchange(acked, true)) continue;
    if (std::holds_alternative<SpawnEntity>(packet.message) && std::exchange(spawned, true)) continue;
    // Each Connect still queued at a server that stalled is answered once it runs again.
    if (std::holds_alternative<Announce>(packet.message) && std::exchange(announced, true)) continue;
    // A server's farewell comes twice (reliable, and once more for the datagram that may be lost).
    if (std::holds_alternative<Farewell>(packet.message) && std::exchange(said_farewell, true)) continue;
    println("Got {}", packet.message);
  }
}

}  // namespace zk
