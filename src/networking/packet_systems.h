// The game's two ends of the socket thread, and the print of received messages.
//
//   ClientSenderSystem      post-update: this frame's NetworkPackets -> PacketSender
//   ClientReceiverSystem<M> pre-update: PacketReceiver -> ReceivedPacket<M> events and
//                           ConnectedServer changes, each reported on standard output
//   DebugTick               update: prints "Got <message>" for each ReceivedPacket
//   PacketSender, PacketReceiver   the resources holding the channel ends
//
// Game code never touches the socket: it writes NetworkPacket events and reads
// ReceivedPacket events. Neither system ever waits on the socket thread.
#pragma once

#include "engine/channel.h"
#include "engine/events.h"
#include "engine/fatal.h"
#include "engine/log.h"
#include "engine/world.h"
#include "networking/connected_server.h"
#include "networking/network_packet.h"
#include "networking/transport/packet.h"

namespace zk {

// Outgoing transport packets, to the socket thread.
struct PacketSender {
  Sender<OutgoingPacket> sender;
};

// Transport events (packet, connect, timeout, disconnect), from the socket thread.
struct PacketReceiver {
  Receiver<TransportEvent> receiver;
};

// Reads: NetworkPacket events (own cursor), ConnectedServer, PacketSender.
// Sends to the connected server, else to the pending connect address. With
// neither, the events stay unread so that a destination found next frame still
// takes them; the engine drops them after two frames.
struct ClientSenderSystem {
  EventReader<NetworkPacket> reader;
  void operator()(World& world);
};

// The connect / timeout / disconnect half of the receiver: updates the state and
// prints the line that reports it. Packet events are not handled here.
void apply_connection_event(ConnectedServer& connection, const TransportEvent& event);

// The next transport event, or nothing when none is waiting. The socket thread
// never ends, so a closed channel is an internal error.
std::optional<TransportEvent> next_transport_event(const PacketReceiver& receiver);

// Reads: PacketReceiver. Writes: ConnectedServer, ReceivedPacket<M> events.
// Drains every waiting event in the order the socket thread produced them, so
// a connect is applied before the packets of the datagram that caused it.
template <typename M>
struct ClientReceiverSystem {
  void operator()(World& world) {
    const PacketReceiver& receiver = world.resource<PacketReceiver>();
    ConnectedServer& connection = world.resource<ConnectedServer>();
    auto& received = world.resource<Events<ReceivedPacket<M>>>();
    while (std::optional<TransportEvent> event = next_transport_event(receiver)) {
      if (event->kind != TransportEvent::Kind::packet) {
        apply_connection_event(connection, *event);
        continue;
      }
      auto decoded = ReceivedPacket<M>::from_packet_client(event->packet, connection.server());
      if (!decoded) {
        // A newer server may send messages this client does not know: not our
        // business to crash over, and nothing to act on.
        log::warn("networking: dropped a packet from {} that is not a server message: {}", event->packet.source,
                  decoded.error.to_string());
        continue;
      }
      received.send(std::move(*decoded.message));
    }
  }
};

// Reads: ReceivedPacket<ServerMessage> events (own cursor). Prints each message,
// not its sender. The client's main adds it to the update stage.
struct DebugTick {
  EventReader<ReceivedPacket<ServerMessage>> reader;
  void operator()(World& world);
};

}  // namespace zk
