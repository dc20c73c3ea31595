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

#include "base/channel.h"
#include "base/fatal.h"
#include "base/log.h"
#include "engine/events.h"
#include "engine/schedule.h"
#include "engine/world.h"
#include "networking/connected_server.h"
#include "networking/network_packet.h"
#include "transport/log_limiter.h"
#include "transport/packet.h"
#include "transport/waker.h"

#include <chrono>
#include <memory>

namespace zk {

// Outgoing transport packets, to the socket thread, which the waker (when
// there is one) tells at once, so that they leave without waiting for its tick.
// The networking systems, for other plugins' ordering.
struct NetSet {
  static constexpr SystemSet receive{"receive"};      // the socket thread's events in (PreUpdate)
  static constexpr SystemSet send{"send"};            // the frame's packets out (PostUpdate)
  static constexpr SystemSet heartbeat{"heartbeat"};  // the half-second heartbeat (Update)
};

struct PacketSender {
  Sender<OutgoingPacket> sender;
  std::shared_ptr<Waker> waker;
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
// prints the line that reports it. Packet events are not handled here. A
// connect counts only for the pending connect address, a disconnect only for
// the connected server; others change nothing and print nothing.
void apply_connection_event(ConnectedServer& connection, const TransportEvent& event);

// A packet from the address being connected to completes the connection. The
// transport reports a connection once, when it is established; after the player
// disconnected and connects again to a server whose connection lives on, the
// server's answer is what says it is there.
void complete_connection_on_answer(ConnectedServer& connection, const SocketAddress& source);

// How much of the socket thread's backlog one frame takes on; the rest waits,
// in order, for the next frame, so that a flood cannot stall the game.
inline constexpr size_t receiver_events_per_frame = 4096;
inline constexpr auto receiver_time_per_frame = std::chrono::milliseconds(4);

// The next transport event, or nothing when none is waiting. The socket thread
// never ends, so a closed channel is an internal error.
std::optional<TransportEvent> next_transport_event(const PacketReceiver& receiver);

// Reads: PacketReceiver. Writes: ConnectedServer, ReceivedPacket<M> events.
// Takes the waiting events in the order the socket thread produced them, so a
// connect is applied before the packets of the datagram that caused it; at
// most the per-frame budget, so that the frame goes on whatever arrives.
template <typename M>
struct ClientReceiverSystem {
  LogLimiter dropped_log;

  void operator()(World& world) {
    const PacketReceiver& receiver = world.resource<PacketReceiver>();
    ConnectedServer& connection = world.resource<ConnectedServer>();
    auto& received = world.resource<Events<ReceivedPacket<M>>>();
    const Instant start = Clock::now();
    for (size_t n = 0; n < receiver_events_per_frame; ++n) {
      if (n % 64 == 63 && Clock::now() - start >= receiver_time_per_frame) break;
      std::optional<TransportEvent> event = next_transport_event(receiver);
      if (!event) break;
      if (event->kind != TransportEvent::Kind::packet) {
        apply_connection_event(connection, *event);
        continue;
      }
      complete_connection_on_answer(connection, event->packet.source);
      auto decoded = ReceivedPacket<M>::from_packet_client(event->packet, connection.server());
      if (!decoded) {
        // A newer server may send messages this client does not know: not our
        // business to crash over, and nothing to act on.
        warn_dropped(event->packet.source, decoded.error.to_string());
        continue;
      }
      received.send(std::move(*decoded.message));
    }
    dropped_log.report_expired(Clock::now(), [](const char*, const std::optional<SocketAddress>& from, size_t n) {
      log::warn("networking: dropped {} more packets from {} that are not server messages", n,
                from ? from->to_string() : std::string("other addresses"));
    });
  }

 private:
  void warn_dropped(const SocketAddress& source, const std::string& error) {
    auto admitted = dropped_log.admit("undecodable", source, Clock::now());
    if (!admitted) return;
    log::warn("networking: dropped a packet from {} that is not a server message: {}{}", source, error,
              admitted->suppressed ? fmt::format(" ({} more like it in the last second)", admitted->suppressed)
                                   : std::string());
  }
};

// Reads: ReceivedPacket<ServerMessage> events (own cursor), ConnectedServer.
// Prints each message but snapshots and scores, not its sender; a connect's answer (ConnectAck,
// SpawnEntity, Announce) once per attempt, however often a repeated Connect brought it,
// and a Farewell once per attempt (the server sends it twice).
// The client's main adds it to the update stage.
struct DebugTick {
  EventReader<ReceivedPacket<ServerMessage>> reader;
  uint64_t attempt = 0;
  bool acked = false, spawned = false, announced = false, said_farewell = false;
  void operator()(World& world);
};

}  // namespace zk
