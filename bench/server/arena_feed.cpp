/*
 * Plays the far end of the transport for a server app in the same process: client packets go in as
 * transport events, the app updates, and what it sent comes out to be counted per player. Parallel
 * vectors share one player index, so joining must grow them together. Each step delivers, updates,
 * then drains, and the drain must follow the update for the figures to belong to that tick.
 */
#include "arena_feed.h"

#include "bots/bots.h"
#include "messages/messages.h"
#include "transport/wire.h"

#include <fmt/format.h>

#include <chrono>

namespace zk::bench {

ArenaFeed::ArenaFeed() {
  auto [packets_tx, packets_rx] = channel<OutgoingPacket>();
  auto [events_tx, events_rx] = channel<TransportEvent>();
  packets_ = std::move(packets_rx);
  events_ = std::move(events_tx);
  assemble_server(app_, ServerSocket{std::move(packets_tx), std::move(events_rx), nullptr, 0},
                  ServerOutput{[](const std::string&) {}});
  app_.set_manual_delta(1.0 / server_tick_hz);
  app_.update();  // start-up: the arena's obstacles
  drain();
}

// A downed link drops the payload before it is counted, so the upward figures hold only what
// reached the server.
void ArenaFeed::deliver(size_t i, std::vector<uint8_t> payload) {
  if (!link_up_[i]) return;
  up_[i].datagrams += 1;
  up_[i].bytes += payload.size() + wire::base_size;
  TransportEvent e;
  e.kind = TransportEvent::Kind::packet;
  e.address = addresses_[i];
  e.packet.source = addresses_[i];
  e.packet.payload = std::move(payload);
  e.packet.delivery = Delivery::unreliable;
  events_.send(std::move(e));
}

// Takes two updates, because each Join carries the token that the first drain reads from the
// server's Announce.
void ArenaFeed::join(size_t n, uint32_t features) {
  const size_t first = addresses_.size();
  for (size_t i = first; i < first + n; ++i) {
    addresses_.push_back(SocketAddress::parse(fmt::format("10.0.{}.{}:4000", i / 250, 1 + i % 250)).value());
    tokens_.push_back(0);
    down_.emplace_back();
    up_.emplace_back();
    bodies_.emplace_back();
    snapshot_ticks_.push_back(0);
    acks_.push_back(0);
    link_up_.push_back(true);
    recent_.emplace_back();
    deliver(i, encode(ClientMessage::Connect));
  }
  app_.update();
  ++tick_;
  drain();
  features_ = features;
  for (size_t i = first; i < first + n; ++i)
    deliver(i, encode(ClientPacket(Join{tokens_[i], arena_protocol_version, features, 0, 0, {}})));
  app_.update();
  ++tick_;
  drain();
}

double ArenaFeed::tick(bool moving, bool firing, bool trigger_held) {
  for (auto& t : up_) t = {};
  ++tick_;
  for (size_t i = 0; i < addresses_.size(); ++i) {
    InputFrame frame = moving ? bot_input(1, i, tick_) : InputFrame{};
    if (!firing) frame.buttons = 0;
    else if (trigger_held) frame.buttons |= input_button_left;
    if (!(features_ & arena_feature_compact_inputs)) {
      deliver(i, encode(ClientPacket(Inputs{acks_[i], tick_, {frame}})));
      continue;
    }
    std::vector<InputFrame>& recent = recent_[i];
    recent.insert(recent.begin(), frame);
    if (recent.size() > 4) recent.pop_back();
    // Four frames every second tick puts each frame in two messages: tick 10 carries 10, 9, 8, 7
    // and tick 12 carries 12, 11, 10, 9.
    if (tick_ % 2 == 0) deliver(i, encode(ClientPacket(CompactInputs{Inputs{acks_[i], tick_, recent}})));
  }
  // Only the update is timed; encoding the inputs and draining stay outside.
  const auto start = std::chrono::steady_clock::now();
  app_.update();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  drain();
  return seconds;
}

// Counts and bodies are cleared first, so an empty body means no snapshot came; tokens and
// snapshot ticks keep their last values.
void ArenaFeed::drain() {
  for (auto& t : down_) t = {};
  for (auto& b : bodies_) b.clear();
  while (auto next = packets_.try_recv()) {
    const OutgoingPacket& p = *next.value;
    if (p.kind != OutgoingPacket::Kind::packet) continue;  // the transport's word, no datagram
    size_t i = 0;
    while (i < addresses_.size() && !(addresses_[i] == p.destination)) ++i;
    if (i == addresses_.size()) continue;
    down_[i].datagrams += 1;
    // Counted before decoding, so a payload that fails to decode still adds its bytes.
    down_[i].bytes += p.payload.size() + wire::base_size + (p.delivery == Delivery::reliable ? wire::ack_size : 0);
    auto m = decode_server_message(p.payload);
    if (!m) continue;
    if (auto* a = std::get_if<Announce>(&*m.message)) tokens_[i] = a->token;
    if (auto* s = std::get_if<Snapshot>(&*m.message)) {
      bodies_[i] = s->state;
      snapshot_ticks_[i] = s->server_tick;
    }
  }
}

}  // namespace zk::bench
