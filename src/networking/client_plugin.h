// ClientPlugin<M>: turns the application into a network client.
//
//   auto made = ClientPlugin<ServerMessage>::make();   // binds [::]:0 (dual stack), starts the socket thread
//   if (!made) return made.error();                    // "cannot bind UDP socket to [::]:0: ..."
//   app.add_plugin(std::move(made).value());
//
// Making it opens the UDP socket and starts the detached socket thread that runs
// the transport: one poll cycle, then a wait of at most 1 ms that ends early
// when a datagram arrives or the game hands packets over, forever. Building it into
// the app registers, in this order: the NetworkPacket and ReceivedPacket<M>
// events, NetworkEnvironment (client), ConnectedServer (idle), PacketSender,
// PacketReceiver, client_sender_system (post-update), client_receiver_system
// (pre-update), then NetworkStats and network_stats_system (pre-update). The
// plugin's own channel ends move into the resources.
#pragma once

#include "base/result.h"
#include "engine/app.h"
#include "networking/connected_server.h"
#include "networking/network_packet.h"
#include "networking/network_plugin.h"
#include "networking/network_stats.h"
#include "networking/packet_systems.h"
#include "transport/settings.h"

#include <functional>
#include <memory>

namespace zk {

class DatagramSocket;

// The game's ends of the channels to the socket thread, and the waker that
// tells it packets were handed over (none when the far end polls on its own).
// The socket thread publishes its measurements every `snapshot_interval`.
struct ClientChannels {
  Sender<OutgoingPacket> packets;
  Receiver<TransportEvent> events;
  std::shared_ptr<Waker> waker;
  Receiver<TransportSnapshot> stats{};
  SocketAddress bound{};  // the address the socket was bound to (the port it got)
};

// The transport settings of this client: the defaults, with a 2 s idle timeout,
// and no state for addresses the client never sent to.
TransportSettings client_transport_settings();

// Binds a UDP socket to `address` ([::] means dual stack, or 0.0.0.0 where the
// system has no IPv6), sets up the transport and starts the detached socket
// thread. Nothing is created when binding fails; the error then reads
// "cannot bind UDP socket to 127.0.0.1:0: Address already in use".
// A server passes its own settings (it accepts unknown peers, sends heartbeats),
// and may wrap the socket (the server-information responder sits there, below
// the transport).
using SocketWrapper = std::function<std::unique_ptr<DatagramSocket>(std::unique_ptr<DatagramSocket>)>;
Result<ClientChannels> start_socket_thread(const SocketAddress& address,
                                           const TransportSettings& settings = client_transport_settings(),
                                           const SocketWrapper& wrap = {});

template <typename M>
class ClientPlugin {
 public:
  // The client's socket: every local address of both families, so that a
  // server on another machine answers; a port the system picks.
  static Result<ClientPlugin> make() { return make_bound_to(SocketAddress::unspecified_v6(0)); }
  static Result<ClientPlugin> make_bound_to(const SocketAddress& address) {
    Result<ClientChannels> channels = start_socket_thread(address);
    if (!channels) return channels.error();
    return ClientPlugin(std::move(channels).value());
  }

  // Over channels whose other ends someone else drives (tests, a custom thread).
  explicit ClientPlugin(ClientChannels channels) : channels_(std::move(channels)) {}

  void build(App& app) {
    app.add_event<NetworkPacket>();
    app.add_event<ReceivedPacket<M>>();
    app.insert_resource(NetworkEnvironment::client());
    app.insert_resource(ConnectedServer{});
    app.insert_resource(PacketSender{std::move(channels_.packets), std::move(channels_.waker)});
    app.insert_resource(PacketReceiver{std::move(channels_.events)});
    app.add_system(Stage::post_update, "client_sender_system", ClientSenderSystem{})
        .in_set(NetSet::send)
        .reads<Events<NetworkPacket>, ConnectedServer, PacketSender>();
    app.add_system(Stage::pre_update, "client_receiver_system", ClientReceiverSystem<M>{})
        .in_set(NetSet::receive)
        .template reads<PacketReceiver>()
        .template writes<ConnectedServer, Events<ReceivedPacket<M>>>();
    app.insert_resource(NetworkStats{std::move(channels_.stats)});
    app.add_system(Stage::pre_update, "network_stats_system", network_stats_system)
        .in_set(NetSet::receive)
        .after("client_receiver_system")
        .reads<ConnectedServer>()
        .writes<NetworkStats>();
  }

 private:
  ClientChannels channels_;
};

}  // namespace zk
