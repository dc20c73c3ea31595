// The receive side of the transport: checks, acknowledgements, streams and
// fragments, then the events of one datagram in order.
#include <bit>

#include "base/log.h"
#include "transport/ack_check.h"
#include "transport/transport.h"

namespace zk {
namespace {
constexpr size_t ack_end = wire::base_size + wire::ack_size;                   // 13
constexpr size_t fragment_end = wire::base_size + wire::fragment_header_size;  // 9
}  // namespace

bool Transport::receive_from_socket(Instant now) {
  for (size_t n = 0; n < settings_.max_datagrams_per_poll; ++n) {
    Received r = socket_->recv_from(recv_buffer_);
    if (r.status == Received::Status::would_block) return false;
    if (r.status == Received::Status::error) {
      log::error("Encountered an error receiving data: {}", r.error.message());
      return false;
    }
    receive_datagram(r.from, std::span<const uint8_t>(recv_buffer_.data(), r.size), now);
  }
  return true;
}

void Transport::log_rejected(const SocketAddress& from, const char* error, Instant now) {
  auto admitted = rejected_log_.admit(error, from, now);
  if (!admitted) return;
  if (admitted->suppressed == 0) log::error("Error occured processing incomming packet: {}", error);
  else
    log::error("Error occured processing incomming packet: {} ({} more from {} in the last second)", error,
               admitted->suppressed, from);
}

bool Transport::can_buffer(const Connection& c, size_t cost) const {
  const size_t limit = c.established() ? settings_.connection_buffer_bytes : settings_.unestablished_buffer_bytes;
  return c.buffered_bytes + cost <= limit && buffered_bytes_ + cost <= settings_.total_buffer_bytes;
}

void Transport::charge(Connection& c, size_t old_cost, size_t new_cost) {
  c.buffered_bytes = c.buffered_bytes - old_cost + new_cost;
  buffered_bytes_ = buffered_bytes_ - old_cost + new_cost;
}

size_t Transport::fragment_cost(const Connection& c) const {
  if (!c.fragments) return 0;
  return sizeof(FragmentWindow) + c.fragments->held_bytes() +
         c.fragments->held_chunks() * settings_.buffered_entry_overhead;
}

Connection* Transport::find_connection(const SocketAddress& from) {
  if (last_found_ && last_found_->remote == from) return last_found_;
  auto it = connections_.find(from);
  if (it == connections_.end()) return nullptr;
  last_found_ = &it->second;
  return last_found_;
}

void Transport::receive_datagram(const SocketAddress& from, std::span<const uint8_t> datagram, Instant now) {
  if (datagram.empty()) {
    if (auto admitted = rejected_log_.admit("empty datagram", from, now))
      log::error("Error processing packet: empty datagram from {}", from);
    return;
  }
  if (Connection* c = find_connection(from)) return receive_from_connection(*c, from, datagram, now);
  if (StrangerRecord* s = strangers_.heard(from)) return receive_from_stranger(*s, datagram, now);
  // Nothing is made for a stranger, so a flood from many addresses costs a lookup each.
  if (!settings_.accept_unknown_peers) return;
  std::optional<StrangerRecord> evicted;
  StrangerRecord& s = strangers_.add(from, evicted);
  s.last_sent = now;
  if (evicted) {
    ++counters_.strangers_evicted;
    forget_stranger(*evicted);
  }
  receive_from_stranger(s, datagram, now);
}

void Transport::receive_from_connection(Connection& c, const SocketAddress& from, std::span<const uint8_t> datagram,
                                        Instant now) {
  // Any datagram keeps the connection alive, even one rejected below.
  c.last_heard = now;
  ++c.stats.datagrams_received;
  c.stats.bytes_received += datagram.size();

  delivered_.clear();
  const Incoming in{from, now, c};
  Outcome outcome = process(in, datagram);
  if (outcome.kind == Outcome::Kind::rejected) {
    log_rejected(from, outcome.error, now);
  } else if (outcome.kind == Outcome::Kind::ok) {
    bool was_established = c.established();
    c.has_received = true;
    if (!was_established && c.established()) emit(TransportEvent::connect(from));
  }
  emit_delivered(from);
}

void Transport::emit_delivered(const SocketAddress& from) {
  for (Packet& p : delivered_) emit({TransportEvent::Kind::packet, from, std::move(p)});
  delivered_.clear();
}

Transport::Outcome Transport::process(const Incoming& in, std::span<const uint8_t> d) {
  const wire::ParsedBase parsed = wire::parse_base(d);
  if (parsed.error) return {Outcome::Kind::rejected, parsed.error};
  const wire::BaseHeader& base = parsed.header;
  if (base.type == wire::PacketType::heartbeat) return {};
  if (base.delivery == Delivery::unreliable) return process_unreliable(in, d, base.ordering);
  if (base.type == wire::PacketType::normal) return process_reliable(in, d, base.ordering);
  return process_fragment(in, d, base);
}

Transport::Outcome Transport::process_unreliable(const Incoming& in, std::span<const uint8_t> d,
                                                 OrderingMode ordering) {
  const auto rest = d.subspan(wire::base_size);
  // Only a sequenced packet carries a stream header when unreliable.
  if (ordering != OrderingMode::sequenced) {
    deliver(in.source, rest, Delivery::unreliable, Ordering{ordering, std::nullopt});
    return {};
  }
  if (rest.size() < wire::stream_size)
    return {Outcome::Kind::rejected, "sequenced datagram shorter than its stream header"};
  apply_sequencing(in, Delivery::unreliable, wire::read_stream(rest.data()), rest.subspan(wire::stream_size));
  return {};
}

Transport::Outcome Transport::process_reliable(const Incoming& in, std::span<const uint8_t> d, OrderingMode ordering) {
  using K = Outcome::Kind;
  if (d.size() < ack_end) return {K::rejected, "reliable datagram shorter than its acknowledgement header"};
  const wire::AckHeader ack = wire::read_ack(d.data() + wire::base_size);
  process_peer_ack(in, ack);
  ReceivedWindow& received = in.connection.received;
  if (ordering == OrderingMode::none) {
    received.record(ack.sequence);
    deliver(in.source, d.subspan(ack_end), Delivery::reliable, Ordering::none());
    return {};
  }
  if (d.size() < ack_end + wire::stream_size) return {K::rejected, "reliable datagram shorter than its stream header"};
  const wire::StreamHeader sh = wire::read_stream(d.data() + ack_end);
  const auto payload = d.subspan(ack_end + wire::stream_size);
  if (ordering == OrderingMode::sequenced) {
    received.record(ack.sequence);
    apply_sequencing(in, Delivery::reliable, sh, payload);
    return {};
  }
  // Only a packet we keep is acknowledged: one refused here must be sent
  // again, or its stream would wait for it for ever.
  Outcome outcome = apply_ordering(in, sh, payload);
  if (outcome.kind == K::ok) received.record(ack.sequence);
  return outcome;
}

// An index at or ahead of the newest one taken replaces it and is delivered;
// an older one is dropped without a word.
void Transport::apply_sequencing(const Incoming& in, Delivery delivery, wire::StreamHeader sh,
                                 std::span<const uint8_t> payload) {
  SequencedStream& s = in.connection.sequenced[sh.stream];
  if (!wire::within_half(sh.index, s.newest_in)) return;
  s.newest_in = sh.index;
  deliver(in.source, payload, delivery, Ordering::sequenced(sh.stream));
}

Transport::Outcome Transport::apply_ordering(const Incoming& in, wire::StreamHeader sh,
                                             std::span<const uint8_t> payload) {
  Connection& c = in.connection;
  OrderedStream& s = c.ordered[sh.stream];
  const Ordering ordering = Ordering::ordered(sh.stream);
  if (sh.index == s.expected_in) {
    deliver(in.source, payload, Delivery::reliable, ordering);
    ++s.expected_in;
    for (auto it = s.buffered.find(s.expected_in); it != s.buffered.end(); it = s.buffered.find(s.expected_in)) {
      charge(c, it->second.size() + settings_.buffered_entry_overhead, 0);
      deliver(in.source, it->second, Delivery::reliable, ordering);
      s.buffered.erase(it);
      ++s.expected_in;
    }
    return {};
  }
  if (!wire::within_half(sh.index, s.expected_in)) return {};  // older than expected: already delivered
  if (wire::distance(sh.index, s.expected_in) >= settings_.ordered_window)
    return {Outcome::Kind::rejected, "ordered packet too far ahead of its stream to buffer"};
  auto existing = s.buffered.find(sh.index);
  const size_t old_cost =
      existing == s.buffered.end() ? 0 : existing->second.size() + settings_.buffered_entry_overhead;
  const size_t new_cost = payload.size() + settings_.buffered_entry_overhead;
  if (new_cost > old_cost && !can_buffer(c, new_cost - old_cost))
    return {Outcome::Kind::rejected, "no room to buffer an ordered packet"};
  charge(c, old_cost, new_cost);
  s.buffered[sh.index].assign(payload.begin(), payload.end());
  return {};
}

// A fragment whose headers cannot be read is ignored: no log line, and the
// connection does not count it as a packet received.
Transport::Outcome Transport::process_fragment(const Incoming& in, std::span<const uint8_t> d,
                                               const wire::BaseHeader& base) {
  Connection& c = in.connection;
  if (d.size() < fragment_end) return {Outcome::Kind::ignored, nullptr};
  const wire::FragmentHeader fh = wire::read_fragment(d.data() + wire::base_size);
  std::optional<wire::AckHeader> ack;
  size_t chunk_at = fragment_end;
  if (fh.index == 0) {
    if (d.size() < fragment_end + wire::ack_size) return {Outcome::Kind::ignored, nullptr};
    ack = wire::read_ack(d.data() + fragment_end);
    chunk_at += wire::ack_size;
  }
  const auto chunk = d.subspan(chunk_at);
  const size_t chunk_cost =
      chunk.size() + settings_.buffered_entry_overhead + (c.fragments ? 0 : sizeof(FragmentWindow));
  if (!can_buffer(c, chunk_cost)) return {Outcome::Kind::rejected, "no room to buffer a fragment"};
  const size_t old_cost = fragment_cost(c);
  if (!c.fragments) c.fragments = std::make_unique<FragmentWindow>();
  auto r = c.fragments->add(fh, ack, chunk, settings_.max_fragments, reassembled_);
  charge(c, old_cost, fragment_cost(c));
  if (r.status == FragmentWindow::Result::Status::error) return {Outcome::Kind::rejected, r.error};
  if (r.status == FragmentWindow::Result::Status::complete) {
    process_peer_ack(in, r.ack);
    c.received.record(r.ack.sequence);
    // No stream rule applies: fragments carry no stream header.
    deliver(in.source, reassembled_, base.delivery, Ordering{base.ordering, std::nullopt});
  }
  return {};
}

// What the peer tells about our packets. Recording the peer's own sequence
// number in the received window is the caller's part, once the packet is kept.
// An acknowledgement of a packet never sent is ignored (ack_check.h): a peer
// could otherwise have everything in flight declared lost and resent.
void Transport::process_peer_ack(const Incoming& in, const wire::AckHeader& ack) {
  Connection& c = in.connection;
  const AckVerdict v = check_ack(c.local_sequence, c.sequence_wrapped, c.newest_acked, ack);
  if (v.forged) {
    ++c.stats.forged_acks;
    ++counters_.forged_acks;
  }
  if (!v.use_ack) return;
  if (v.moves) {
    c.newest_acked = ack.ack;
    c.acked_any = true;
    c.loss_scan_due = true;
  }
  // Only the newest acknowledged packet is timed: the older ones the bits
  // cover arrived earlier, and their wait for this reply is not the network's.
  if (const SentPacket* p = c.sent.forget(ack.ack); p && !p->resend && in.now >= p->sent_at)
    c.stats.add_rtt_sample(in.now - p->sent_at);
  // Only the set bits, and only while something is still in flight.
  for (uint32_t bits = v.bits; bits != 0 && c.sent.size() != 0; bits &= bits - 1)
    c.sent.forget(uint16_t(ack.ack - 1 - std::countr_zero(bits)));
}

void Transport::deliver(const SocketAddress& source, std::span<const uint8_t> payload, Delivery delivery,
                        Ordering ordering) {
  Packet& p = delivered_.emplace_back();
  p.source = source;
  p.payload.assign(payload.begin(), payload.end());
  p.delivery = delivery;
  p.ordering = ordering;
}

}  // namespace zk
