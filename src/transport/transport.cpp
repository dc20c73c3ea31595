// Construction, the poll cycle, and the send side of the transport.
#include "transport/transport.h"

#include "base/log.h"

namespace zk {

Transport::Transport(std::unique_ptr<DatagramSocket> socket, TransportSettings settings,
                     Receiver<OutgoingPacket> outgoing, Sender<TransportEvent> events)
    : socket_(std::move(socket)),
      settings_(settings),
      outgoing_(std::move(outgoing)),
      events_(std::move(events)),
      recv_buffer_(settings.receive_buffer_size) {}

// Creates both channels and splits their ends: the transport keeps the receiver of outgoing
// packets and the sender of events, and the caller gets the opposite ends.
TransportHandles make_transport(std::unique_ptr<DatagramSocket> socket, TransportSettings settings) {
  auto [packet_tx, packet_rx] = channel<OutgoingPacket>();
  auto [event_tx, event_rx] = channel<TransportEvent>();
  auto t = std::make_unique<Transport>(std::move(socket), settings, std::move(packet_rx), std::move(event_tx));
  return {std::move(t), std::move(packet_tx), std::move(event_rx)};
}

// Receiving comes first so that acknowledgement headers written later in the cycle cover what has
// just arrived. Dropping comes last so that it counts what this cycle sent or queued. With receive
// false the socket is not read and the result is false.
bool Transport::poll(Instant now, bool receive) {
  const bool more_waiting = receive && receive_from_socket(now);
  while (auto next = outgoing_.try_recv()) send(*next.value, now);
  update_connections(now);
  drop_connections(now);
  rejected_log_.report_expired(now, [](const char* error, const std::optional<SocketAddress>& from, size_t n) {
    log::error("Error occured processing incomming packet: {} ({} more from {} in the last second)", error, n,
               from ? from->to_string() : std::string("other addresses"));
  });
  return more_waiting;
}

void Transport::emit(TransportEvent event) { events_.send(std::move(event)); }

std::optional<ConnectionInfo> Transport::connection(const SocketAddress& remote) const {
  auto it = connections_.find(remote);
  if (it == connections_.end()) return std::nullopt;
  const Connection& c = it->second;
  return ConnectionInfo{c.established(),  c.sent.size(),  c.queued.size(),     c.last_heard,    c.last_sent,
                        c.local_sequence, c.newest_acked, c.received.newest(), c.buffered_bytes};
}

std::optional<ConnectionStats> Transport::connection_stats(const SocketAddress& remote) const {
  auto it = connections_.find(remote.canonical());
  if (it == connections_.end()) return std::nullopt;
  ConnectionStats stats = it->second.stats;
  // Taken from the sent ring on request, on the copy; the send path does not update this field in
  // the stored counters.
  stats.in_flight = it->second.sent.size();
  return stats;
}

void Transport::connection_stats(std::vector<PeerStats>& out) const {
  out.clear();
  for (const auto& [addr, c] : connections_) {
    out.push_back({addr, c.stats});
    out.back().stats.in_flight = c.sent.size();
  }
}

// Finds or creates the connection and marks it as sent to. The connect event fires on the one call
// that completes establishment, which happens here when the peer was heard before the first send
// to it.
Connection& Transport::connection_for_send(const SocketAddress& destination, Instant now) {
  // One peer, one key: an IPv4 peer typed in its mapped IPv6 form is still that peer.
  const SocketAddress to = destination.canonical();
  auto [it, created] = connections_.try_emplace(to);
  Connection& c = it->second;
  if (created) {
    c.remote = to;
    // A new peer gets the full idle_timeout to answer, counted from this first send.
    c.last_heard = now;
    c.last_sent = now;
  }
  bool was_established = c.established();
  c.has_sent = true;
  if (!was_established && c.established()) emit(TransportEvent::connect(to));
  c.last_sent = now;
  return c;
}

void Transport::send(const OutgoingPacket& packet, Instant now) {
  Connection& c = connection_for_send(packet.destination, now);
  if (packet.delivery == Delivery::reliable) {
    // A packet also waits when others are already queued, even if the window has room, because
    // going straight out would overtake them.
    if (!c.queued.empty() || c.sent.size() >= settings_.reliable_window) {
      c.queued.push_back({packet.ordering, packet.payload});
      return;
    }
    send_reliable(c, ReliableSend::user(packet.payload, packet.ordering), now);
    return;
  }
  if (packet.payload.size() > settings_.receive_buffer_size) {
    log::error("Error occured processing user packet: unreliable payload of {} bytes exceeds {} bytes",
               packet.payload.size(), settings_.receive_buffer_size);
    return;
  }
  out_datagram_.clear();
  wire::put_base(out_datagram_, {wire::PacketType::normal, Delivery::unreliable, packet.ordering.mode});
  if (packet.ordering.mode == OrderingMode::sequenced) {
    uint8_t stream = packet.ordering.stream_number();
    wire::put_stream(out_datagram_, {c.sequenced[stream].next_out++, stream});
  }
  out_datagram_.insert(out_datagram_.end(), packet.payload.begin(), packet.payload.end());
  send_datagram(c);
}

// Sends first transmissions and resends alike, each under a fresh sequence number. The number
// advances only after the packet is remembered in c.sent, so a refused payload uses none up and
// leaves no gap.
void Transport::send_reliable(Connection& c, const ReliableSend& packet, Instant now) {
  const Ordering& ordering = packet.ordering;
  std::optional<uint16_t> stream_index = packet.stream_index;
  const wire::AckHeader ack{c.local_sequence, c.received.newest(), c.received.ack_bits()};

  if (packet.payload.size() <= settings_.fragment_size) {
    out_datagram_.clear();
    wire::put_base(out_datagram_, {packet.type, Delivery::reliable, ordering.mode});
    wire::put_ack(out_datagram_, ack);
    if (ordering.mode != OrderingMode::none) {
      const uint8_t stream = ordering.stream_number();
      // A packet that already carries an index keeps it, so a resend fills its original place in
      // the stream. Taking a new one would leave the old index missing for the receiver.
      if (!stream_index) {
        stream_index =
            ordering.mode == OrderingMode::sequenced ? c.sequenced[stream].next_out++ : c.ordered[stream].next_out++;
      }
      wire::put_stream(out_datagram_, {*stream_index, stream});
    }
    out_datagram_.insert(out_datagram_.end(), packet.payload.begin(), packet.payload.end());
    send_datagram(c);
  } else if (!send_fragments(c, packet, ack)) {
    return;
  }
  c.sent.insert(c.local_sequence, packet.type, ordering, stream_index, packet.payload, now, packet.resend);
  ++c.stats.reliable_sent;
  if (packet.resend) ++c.stats.resent;
  // Remembering a packet can change the lost set, so the next update_connections has to scan
  // again.
  c.loss_scan_due = true;
  ++c.local_sequence;
}

// Sends a payload longer than one fragment's chunk as fragments; false, with
// the refusal logged, when it cannot be.
bool Transport::send_fragments(Connection& c, const ReliableSend& packet, const wire::AckHeader& ack) {
  const std::span<const uint8_t> payload = packet.payload;
  const size_t chunk_size = settings_.fragment_size;
  if (packet.type != wire::PacketType::normal) {
    log::error("Error occured processing {}: only normal packets can be fragmented", packet.purpose);
    return false;
  }
  // Rounds up: 2500 bytes in chunks of 1024 give (2500 + 1023) / 1024 = 3 fragments, the last
  // carrying 452 bytes. Both refusals come before the first datagram, so no packet goes out in
  // part.
  const size_t count = (payload.size() + chunk_size - 1) / chunk_size;
  if (count > settings_.max_fragments) {
    log::error("Error occured processing {}: payload of {} bytes needs {} fragments, at most {} allowed",
               packet.purpose, payload.size(), count, settings_.max_fragments);
    return false;
  }
  // Fragments carry no stream header, so a fragmented packet takes no
  // stream index: an index the peer never sees would stall its stream.
  for (size_t i = 0; i < count; ++i) {
    out_datagram_.clear();
    wire::put_base(out_datagram_, {wire::PacketType::fragment, Delivery::reliable, packet.ordering.mode});
    // All fragments share one sequence number and are remembered as one packet, so losing any of
    // them means resending the whole payload.
    wire::put_fragment(out_datagram_, {c.local_sequence, uint8_t(i), uint8_t(count)});
    if (i == 0) wire::put_ack(out_datagram_, ack);
    const auto chunk = payload.subspan(i * chunk_size, std::min(chunk_size, payload.size() - i * chunk_size));
    out_datagram_.insert(out_datagram_.end(), chunk.begin(), chunk.end());
    send_datagram(c);
  }
  return true;
}

// Sends what the caller has built in out_datagram_. The counters include attempts that fail, and a
// failure is only logged: a reliable packet is still remembered afterwards and can be resent
// through loss detection.
void Transport::send_datagram(Connection& c) {
  ++c.stats.datagrams_sent;
  c.stats.bytes_sent += out_datagram_.size();
  if (auto ec = socket_->send_to(out_datagram_, c.remote))
    log::error("Error occured sending a packet (to {}): {}", c.remote, ec.message());
}

void Transport::send_queued(Connection& c, Instant now) {
  while (!c.queued.empty() && c.sent.size() < settings_.reliable_window) {
    QueuedReliable& q = c.queued.front();
    // The packet stays at the front until send_reliable returns, because q refers into the queue.
    // It is popped even when refused, otherwise the loop would try the same packet forever.
    send_reliable(c, ReliableSend::user(q.payload, q.ordering), now);
    c.queued.pop_front();
  }
}

void Transport::update_connections(Instant now) {
  for (auto& [addr, c] : connections_) {
    if (c.acked_any && c.loss_scan_due) {
      // Cleared before the resends, since send_reliable sets it again for the packets it
      // remembers.
      c.loss_scan_due = false;
      // With newest_acked at 100, packets up to 67 are lost: an acknowledgement reaches back 32
      // numbers, to 68, so older ones can no longer be confirmed by it. They are moved into lost_
      // first because resending inserts into the same ring.
      c.sent.take_lost(c.newest_acked, ReceivedWindow::span, lost_);
      for (const SentPacket& p : lost_) {
        c.last_sent = now;
        // No window check is needed: take_lost has removed as many packets from the ring as are
        // put back here.
        send_reliable(c, ReliableSend::again(p), now);
      }
    }
    if (!c.queued.empty() && c.sent.size() < settings_.reliable_window) {
      c.last_sent = now;
      send_queued(c, now);
    }
    // Resends and queued packets above have already set last_sent, so a heartbeat goes out only
    // after a full interval without sending.
    if (settings_.heartbeat_interval && c.established() && now - c.last_sent >= *settings_.heartbeat_interval) {
      out_datagram_.clear();
      wire::put_base(out_datagram_, {wire::PacketType::heartbeat, Delivery::unreliable, OrderingMode::none});
      c.last_sent = now;
      send_datagram(c);
    }
  }
}

void Transport::drop_connections(Instant now) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    const Connection& c = it->second;
    // Queued packets count too, since the reliable window keeps the number on the wire small and a
    // stalled peer shows mainly as a growing queue.
    if (c.sent.size() + c.queued.size() > settings_.max_packets_in_flight ||
        now - c.last_heard >= settings_.idle_timeout) {
      // Every drop reports a timeout, including one for too many packets; disconnect follows only
      // if the connection was established.
      emit(TransportEvent::timeout(c.remote));
      if (c.established()) emit(TransportEvent::disconnect(c.remote));
      // The connection's share must leave the transport-wide total before the erase destroys the
      // record of it.
      buffered_bytes_ -= c.buffered_bytes;
      // last_found_ may point at this connection and would dangle after the erase.
      if (last_found_ == &it->second) last_found_ = nullptr;
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace zk
