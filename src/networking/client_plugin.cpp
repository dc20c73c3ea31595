#include "networking/client_plugin.h"

#include "transport/transport.h"
#include "transport/udp_socket.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

namespace zk {

TransportSettings client_transport_settings() {
  TransportSettings settings;
  // The server keeps sending while we stay connected; 2 s of silence means it is gone.
  settings.idle_timeout = std::chrono::seconds(2);
  // The socket listens on every address, so only servers we sent to may talk to us.
  settings.accept_unknown_peers = false;
  return settings;
}

Result<ClientChannels> start_socket_thread(const SocketAddress& address, const TransportSettings& settings,
                                           const SocketWrapper& wrap) {
  std::error_code ec;
  std::unique_ptr<UdpSocket> socket = address.is_ipv6() && address.is_unspecified()
                                          ? UdpSocket::bind_any(address.port(), ec)
                                          : UdpSocket::bind(address, ec);
  if (!socket) return Error{fmt::format("cannot bind UDP socket to {}: {}", address, ec.message())};
  ClientChannels out;
  out.bound = socket->local_address();
  const int socket_fd = socket->fd();
  std::unique_ptr<DatagramSocket> wrapped = std::move(socket);
  if (wrap) wrapped = wrap(std::move(wrapped));
  TransportHandles handles = make_transport(std::move(wrapped), settings);
  out.packets = std::move(handles.packets);
  out.events = std::move(handles.events);
  auto [stats_tx, stats_rx] = channel<TransportSnapshot>();
  out.stats = std::move(stats_rx);
  out.waker = std::make_shared<Waker>();
  // The thread owns the transport and lives as long as the process: nothing
  // joins it, and the game only ever talks to it through the channels.
  // Between cycles it waits at most 1 ms, less when a datagram arrives or the
  // game hands packets over: both are handled at once. A cycle that stopped at
  // its receive budget runs again without waiting: the budget is there so that
  // sending gets its turn, not to slow the reading down. A wake-up by the
  // game or the clock alone skips the read: the socket had nothing.
  std::thread([transport = std::move(handles.transport), stats = std::move(stats_tx), waker = out.waker, socket_fd] {
    TransportSnapshot snapshot;
    Instant next_snapshot = Clock::now();
    bool published_any = false;
    bool readable = true;
    for (;;) {
      const Instant now = Clock::now();
      const bool more_waiting = transport->poll(now, readable);
      // One last empty snapshot after the connections go, then silence while idle.
      if (now >= next_snapshot) {
        next_snapshot = now + snapshot_interval;
        snapshot.at = now;
        transport->connection_stats(snapshot.peers);
        if (!snapshot.peers.empty() || published_any) stats.send(snapshot);
        published_any = !snapshot.peers.empty();
      }
      readable = more_waiting || wait_readable_or_woken(socket_fd, *waker, std::chrono::milliseconds(1));
    }
  }).detach();
  return out;
}

}  // namespace zk
