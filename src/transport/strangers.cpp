// The transport's strangers: addresses heard from that the game has not
// validated. Each is a fixed record (stranger_table.h) sent at most three
// times the bytes it sent, headers counted; validation makes it a connection.
#include "base/log.h"
#include "transport/ack_check.h"
#include "transport/transport.h"

namespace zk {
namespace {
constexpr size_t ack_end = wire::base_size + wire::ack_size;
}  // namespace

void Transport::receive_from_stranger(StrangerRecord& s, std::span<const uint8_t> datagram, Instant now) {
  s.last_heard = now;
  ++s.datagrams_received;
  s.bytes_received += datagram.size();
  delivered_.clear();
  const Outcome outcome = process_stranger(s, datagram);
  if (outcome.kind == Outcome::Kind::rejected) {
    log_rejected(s.remote, outcome.error, now);
  } else if (outcome.kind == Outcome::Kind::ok) {
    const bool was_established = s.established();
    s.has_received = true;
    if (!was_established && s.established()) emit(TransportEvent::connect(s.remote));
  }
  emit_delivered(s.remote);
}

// A stranger has no buffers and no stream state: plain packets are delivered
// as they come; a packet on a stream or a fragment is dropped unacknowledged
// (ignored, so it does not count as hearing from the peer), for the peer to
// send again once validated. Our handshake uses neither.
Transport::Outcome Transport::process_stranger(StrangerRecord& s, std::span<const uint8_t> d) {
  const wire::ParsedBase parsed = wire::parse_base(d);
  if (parsed.error) return {Outcome::Kind::rejected, parsed.error};
  const wire::BaseHeader& base = parsed.header;
  if (base.type == wire::PacketType::heartbeat) return {};
  if (base.type == wire::PacketType::fragment || base.ordering != OrderingMode::none)
    return {Outcome::Kind::ignored, nullptr};
  if (base.delivery == Delivery::unreliable) {
    deliver(s.remote, d.subspan(wire::base_size), Delivery::unreliable, Ordering::none());
    return {};
  }
  if (d.size() < ack_end) return {Outcome::Kind::rejected, "reliable datagram shorter than its acknowledgement header"};
  const wire::AckHeader ack = wire::read_ack(d.data() + wire::base_size);
  // Nothing is remembered to forget, but the newest acknowledgement is, so that
  // a connection made from the record goes on from it.
  const AckVerdict v = check_ack(s.local_sequence, s.sequence_wrapped, s.newest_acked, ack);
  if (v.forged) ++counters_.forged_acks;
  if (v.moves) {
    s.newest_acked = ack.ack;
    s.acked_any = true;
  }
  s.received.record(ack.sequence);
  deliver(s.remote, d.subspan(ack_end), Delivery::reliable, Ordering::none());
  return {};
}

void Transport::send_to_stranger(StrangerRecord& s, const OutgoingPacket& packet, Instant now) {
  const bool reliable = packet.delivery == Delivery::reliable;
  if (!reliable && packet.payload.size() > settings_.receive_buffer_size) {
    log::error("Error occured processing user packet: unreliable payload of {} bytes exceeds {} bytes",
               packet.payload.size(), settings_.receive_buffer_size);
    return;
  }
  if (packet.ordering.mode != OrderingMode::none || (reliable && packet.payload.size() > settings_.fragment_size)) {
    ++counters_.refused_for_stranger;
    return;
  }
  out_datagram_.clear();
  wire::put_base(out_datagram_, {wire::PacketType::normal, packet.delivery, OrderingMode::none});
  if (reliable) wire::put_ack(out_datagram_, {s.local_sequence, s.received.newest(), s.received.ack_bits()});
  out_datagram_.insert(out_datagram_.end(), packet.payload.begin(), packet.payload.end());
  // Sent once, not remembered: a lost one is asked for again by the peer.
  if (send_stranger_datagram(s, now) && reliable && ++s.local_sequence == 0) s.sequence_wrapped = true;
}

// Sends out_datagram_ when it fits the stranger's budget; a datagram that does
// not is dropped and counted, its sequence number not used.
bool Transport::send_stranger_datagram(StrangerRecord& s, Instant now) {
  s.last_sent = now;
  if (!s.fits(out_datagram_.size())) {
    ++counters_.over_budget;
    return false;
  }
  ++s.datagrams_sent;
  s.bytes_sent += out_datagram_.size();
  const bool was_established = s.established();
  s.has_sent = true;
  if (!was_established && s.established()) emit(TransportEvent::connect(s.remote));
  if (auto ec = socket_->send_to(out_datagram_, s.remote))
    log::error("Error occured sending a packet (to {}): {}", s.remote, ec.message());
  return true;
}

// The record becomes a connection with the same sequence numbers, received
// window and newest acknowledgement, so that acknowledgements of what was sent
// before stay valid; an address never heard from gets a fresh connection.
void Transport::validate(const SocketAddress& to, Instant now) {
  if (find_connection(to)) return;
  std::optional<StrangerRecord> s = strangers_.take(to);
  Connection& c = connections_[to];
  c.remote = to;
  if (!s) {
    c.last_heard = now;
    c.last_sent = now;
    return;
  }
  c.last_heard = s->last_heard;
  c.last_sent = s->last_sent;
  c.has_sent = s->has_sent;
  c.has_received = s->has_received;
  c.local_sequence = s->local_sequence;
  c.newest_acked = s->newest_acked;
  c.sequence_wrapped = s->sequence_wrapped;
  c.acked_any = s->acked_any;
  c.received = s->received;
  c.stats.datagrams_sent = s->datagrams_sent;
  c.stats.datagrams_received = s->datagrams_received;
  c.stats.bytes_sent = s->bytes_sent;
  c.stats.bytes_received = s->bytes_received;
}

// Established strangers get keep-alives too, within their budget; one that does
// not fit is counted once an interval, not tried again every cycle.
void Transport::update_strangers(Instant now) {
  if (!settings_.heartbeat_interval) return;
  for (StrangerRecord& s : strangers_) {
    if (!s.established() || now - s.last_sent < *settings_.heartbeat_interval) continue;
    out_datagram_.clear();
    wire::put_base(out_datagram_, {wire::PacketType::heartbeat, Delivery::unreliable, OrderingMode::none});
    send_stranger_datagram(s, now);
  }
}

// The table is in the order the records were last heard, so the idle ones
// are at its front.
void Transport::drop_strangers(Instant now) {
  while (const StrangerRecord* s = strangers_.oldest()) {
    if (now - s->last_heard < settings_.idle_timeout) break;
    forget_stranger(strangers_.take_oldest());
  }
}

void Transport::forget_stranger(const StrangerRecord& s) {
  emit(TransportEvent::timeout(s.remote));
  if (s.established()) emit(TransportEvent::disconnect(s.remote));
}

}  // namespace zk
