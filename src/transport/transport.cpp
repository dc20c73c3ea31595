// Construction, the poll cycle, and the send side of the transport.
#include "transport/transport.h"

#include "base/log.h"

namespace zk {

// The table and the receive buffer take their sizes from the `settings` parameter, which is copied
// and never moved from. `receive_buffer_size` fixes both how much of one datagram is read and, in
// `send`, the largest unreliable payload.
Transport::Transport(std::unique_ptr<DatagramSocket> socket, TransportSettings settings,
                     Receiver<OutgoingPacket> outgoing, Sender<TransportEvent> events)
    : socket_(std::move(socket)),
      settings_(settings),
      outgoing_(std::move(outgoing)),
      events_(std::move(events)),
      strangers_(settings.max_strangers),
      recv_buffer_(settings.receive_buffer_size) {}

// The two channels cross over: the transport keeps the receiving end for packets and the sending
// end for events, and the caller gets the opposite ends together with the transport.
TransportHandles make_transport(std::unique_ptr<DatagramSocket> socket, TransportSettings settings) {
  auto [packet_tx, packet_rx] = channel<OutgoingPacket>();
  auto [event_tx, event_rx] = channel<TransportEvent>();
  auto t = std::make_unique<Transport>(std::move(socket), settings, std::move(packet_rx), std::move(event_tx));
  return {std::move(t), std::move(packet_tx), std::move(event_rx)};
}

bool Transport::poll(Instant now, bool receive) {
  // With `receive` false the socket is not read at all and the result is false, while sending,
  // resending and timeouts still run.
  const bool more_waiting = receive && receive_from_socket(now);
  while (auto next = outgoing_.try_recv()) send(*next.value, now);
  // Runs after the game's packets are sent, so a connection that has just sent has a fresh
  // `last_sent` and gets no heartbeat in the same cycle.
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
  if (it == connections_.end()) {
    const StrangerRecord* s = strangers_.find(remote);
    if (!s) return std::nullopt;
    // A stranger has nothing in flight, queued or buffered, hence the zeros; the closing false
    // tells a stranger's record from a connection, which reports true.
    return ConnectionInfo{
        s->established(),     0, 0,    s->last_heard, s->last_sent, s->local_sequence, s->newest_acked,
        s->received.newest(), 0, false};
  }
  const Connection& c = it->second;
  return ConnectionInfo{c.established(),  c.in_flight(),  c.queued.size(),     c.last_heard,     c.last_sent,
                        c.local_sequence, c.newest_acked, c.received.newest(), c.buffered_bytes, true};
}

std::optional<ConnectionStats> Transport::connection_stats(const SocketAddress& remote) const {
  auto it = connections_.find(remote.canonical());
  if (it == connections_.end()) return std::nullopt;
  // Works on a copy, because the in-flight figure is filled in at the time of the call. Strangers
  // give nullopt here, though their records count traffic too.
  ConnectionStats stats = it->second.stats;
  stats.in_flight = it->second.in_flight();
  return stats;
}

void Transport::connection_stats(std::vector<PeerStats>& out) const {
  out.clear();
  for (const auto& [addr, c] : connections_) {
    out.push_back({addr, c.stats});
    out.back().stats.in_flight = c.in_flight();
  }
}

Connection& Transport::connection_for_send(const SocketAddress& destination, Instant now) {
  // One peer, one key: an IPv4 peer typed in its mapped IPv6 form is still that peer.
  const SocketAddress to = destination.canonical();
  auto [it, created] = connections_.try_emplace(to);
  Connection& c = it->second;
  // A new connection starts its idle clock now, so a peer that never answers is dropped one
  // `idle_timeout` after the first send.
  if (created) {
    c.remote = to;
    c.last_heard = now;
    c.last_sent = now;
  }
  // Read before `has_sent` changes, so the connect event goes out only on the send that completes
  // the connection, not on later ones.
  bool was_established = c.established();
  c.has_sent = true;
  if (!was_established && c.established()) emit(TransportEvent::connect(to));
  c.last_sent = now;
  return c;
}

void Transport::send(const OutgoingPacket& packet, Instant now) {
  const SocketAddress to = packet.destination.canonical();
  if (packet.kind == OutgoingPacket::Kind::validate) return validate(to, now);
  if (!find_connection(to)) {
    if (StrangerRecord* s = strangers_.find(to)) return send_to_stranger(*s, packet, now);
    // A server never speaks first: an address it has no record of either went
    // silent (its record dropped) or was never heard from.
    if (settings_.accept_unknown_peers) {
      ++counters_.unknown_destination;
      return;
    }
  }
  // Reached with an existing connection, or by a client's first packet to an address, which
  // creates the connection here.
  Connection& c = connection_for_send(to, now);
  if (packet.delivery == Delivery::reliable) {
    // A waiting queue blocks even when the window has room: `send` runs before `send_queued` in a
    // cycle, so without the first test a new packet would overtake older ones after
    // acknowledgements freed slots.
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

// Takes the next sequence number for the packet, whether new or resent, and uses it up only after
// the packet is sent and remembered. A refused fragmentation returns early, leaving the number,
// the stream index and the counters untouched.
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
      // A packet that already has an index keeps it, so a resend fills its original place in the
      // stream although its sequence number is new.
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
  // Must come before the increment below. The packet is remembered even if the socket reported an
  // error, so a failed send is recovered like a loss.
  c.sent.insert(c.local_sequence, packet.type, ordering, stream_index, packet.payload, now, packet.resend);
  ++c.stats.reliable_sent;
  if (packet.resend) ++c.stats.resent;
  c.loss_scan_due = true;
  if (++c.local_sequence == 0) c.sequence_wrapped = true;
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
  // Rounds up: with chunks of 1024, 2500 bytes give 3523 / 1024 = 3 fragments, carrying 1024, 1024
  // and 452 bytes.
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
    // All fragments share one sequence number and are acknowledged as one packet. Index and count
    // travel as one byte each, so `max_fragments` must not exceed 255.
    wire::put_fragment(out_datagram_, {c.local_sequence, uint8_t(i), uint8_t(count)});
    if (i == 0) wire::put_ack(out_datagram_, ack);
    const auto chunk = payload.subspan(i * chunk_size, std::min(chunk_size, payload.size() - i * chunk_size));
    out_datagram_.insert(out_datagram_.end(), chunk.begin(), chunk.end());
    send_datagram(c);
  }
  return true;
}

// Expects the finished datagram in `out_datagram_`. Traffic is counted before the send, and an
// error is only logged; keeping `last_sent` current is left to the callers.
void Transport::send_datagram(Connection& c) {
  ++c.stats.datagrams_sent;
  c.stats.bytes_sent += out_datagram_.size();
  if (auto ec = socket_->send_to(out_datagram_, c.remote))
    log::error("Error occured sending a packet (to {}): {}", c.remote, ec.message());
}

void Transport::send_queued(Connection& c, Instant now) {
  while (!c.queued.empty() && c.sent.size() < settings_.reliable_window) {
    QueuedReliable& q = c.queued.front();
    send_reliable(c, ReliableSend::user(q.payload, q.ordering), now);
    // Popped only after the send, since `q` refers to the front entry. A packet refused by
    // `send_fragments` is popped as well, so it cannot block those behind it.
    c.queued.pop_front();
  }
}

// Lost packets go again oldest first, each once a round trip has passed since
// it last went and while the connection's resend budget has room: a peer that
// acknowledges only the newest packet cannot make us resend without bound.
void Transport::resend_lost(Connection& c, Instant now) {
  const double burst = double(settings_.resend_burst_bytes);
  // A negative balance marks a connection that has never resent; it starts with a full burst.
  if (c.resend_tokens < 0) {
    c.resend_tokens = burst;
  } else if (now > c.resend_refilled) {
    const double seconds = std::chrono::duration<double>(now - c.resend_refilled).count();
    // At the default rate of 65536 bytes a second, 100 ms add about 6554 bytes, and the balance
    // never passes 32768 however long the pause.
    c.resend_tokens = std::min(burst, c.resend_tokens + seconds * double(settings_.resend_bytes_per_second));
  }
  c.resend_refilled = now;
  const Clock::duration round_trip = c.stats.has_rtt ? c.stats.srtt : settings_.default_round_trip;
  while (!c.lost.empty()) {
    const SentPacket& p = c.lost.front();
    // Stops instead of skipping: entries are appended in sequence order, so those behind were sent
    // no earlier than this one.
    if (now - p.sent_at < round_trip) break;
    // Its datagram bytes, at most; a packet larger than the burst goes when the budget is full.
    const size_t chunks =
        std::max<size_t>(1, (p.payload.size() + settings_.fragment_size - 1) / settings_.fragment_size);
    const double cost =
        std::min(burst, double(p.payload.size() + chunks * (wire::base_size + wire::ack_size + wire::stream_size)));
    if (c.resend_tokens < cost) break;
    c.resend_tokens -= cost;
    c.last_sent = now;
    // Moved out before the pop, which destroys the entry `p` refers to; `send_reliable` then
    // stores the packet again under a new number.
    SentPacket again = std::move(c.lost.front());
    c.lost.pop_front();
    send_reliable(c, ReliableSend::again(again), now);
  }
}

void Transport::update_connections(Instant now) {
  for (auto& [addr, c] : connections_) {
    if (c.acked_any && c.loss_scan_due) {
      c.loss_scan_due = false;
      // An acknowledgement covers the newest number and the 32 before it. With 100 newest, 68 to
      // 100 are covered, so 67 and older, at least 33 behind, count as lost.
      c.sent.take_lost(c.newest_acked, ReceivedWindow::span, lost_);
      for (SentPacket& p : lost_) c.lost.push_back(std::move(p));
    }
    // Resends go before queued packets and enter `sent` too, so they take window slots first and
    // new packets get what remains.
    if (!c.lost.empty()) resend_lost(c, now);
    if (!c.queued.empty() && c.sent.size() < settings_.reliable_window) {
      c.last_sent = now;
      send_queued(c, now);
    }
    // Checked last, because a resend or a queued packet sent above has already renewed `last_sent`
    // and makes the heartbeat needless.
    if (settings_.heartbeat_interval && c.established() && now - c.last_sent >= *settings_.heartbeat_interval) {
      out_datagram_.clear();
      wire::put_base(out_datagram_, {wire::PacketType::heartbeat, Delivery::unreliable, OrderingMode::none});
      c.last_sent = now;
      send_datagram(c);
    }
  }
  update_strangers(now);
}

void Transport::drop_connections(Instant now) {
  drop_strangers(now);
  for (auto it = connections_.begin(); it != connections_.end();) {
    const Connection& c = it->second;
    // By default a total of 512 is still kept and 513 drops the connection. Both causes report a
    // timeout, followed by a disconnect only if it was established.
    if (c.in_flight() + c.queued.size() > settings_.max_packets_in_flight ||
        now - c.last_heard >= settings_.idle_timeout) {
      emit(TransportEvent::timeout(c.remote));
      if (c.established()) emit(TransportEvent::disconnect(c.remote));
      // The connection's share of the buffer total shared by all connections is given back before
      // the erase; otherwise the total would stay charged for packets that no longer exist.
      buffered_bytes_ -= c.buffered_bytes;
      // Clears the remembered pointer when it refers to this connection, since the erase would
      // leave it dangling.
      if (last_found_ == &it->second) last_found_ = nullptr;
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace zk
