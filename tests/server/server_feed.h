// The game server's headless app fed through its channels, no socket: peers
// connect and join as a client does (Connect, the announced token, Join), then
// send whatever the test says; what the server sends each one is kept.
#pragma once

#include "engine/app.h"
#include "messages/messages.h"
#include "replication/registry.h"
#include "replication/snapshot_codec.h"
#include "server/arena_server.h"
#include "server/server_app.h"
#include "server/server_bots.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace zk::test {

class ServerFeed {
 public:
  // `features`: what the server announces; `bots`: server-side players it adds.
  explicit ServerFeed(uint32_t features = server_features, size_t bots = 0) {
    auto [packets_tx, packets_rx] = channel<OutgoingPacket>();
    auto [events_tx, events_rx] = channel<TransportEvent>();
    packets_ = std::move(packets_rx);
    events_ = std::move(events_tx);
    assemble_server(app_, ServerSocket{std::move(packets_tx), std::move(events_rx), nullptr, 0},
                    ServerOutput{[this](const std::string& l) { lines.push_back(l); }}, features);
    if (bots > 0) app_.add_plugin(ServerBotsPlugin{bots, 1});
    app_.set_manual_delta(1.0 / server_tick_hz);
    tick();  // start-up: the arena's obstacles
  }

  // A new peer at 10.0.0.<n>:4000 that connects and joins; its index.
  size_t join() {
    const size_t i = connect();
    join_as(i, Join{peers_[i].token, arena_protocol_version, 0, 0});
    return i;
  }
  // A new peer that only connects: it has its announcement, and joins as the test says.
  size_t connect() {
    const size_t i = peers_.size();
    peers_.emplace_back(SocketAddress::parse(fmt::format("10.0.{}.{}:4000", i / 250, 1 + i % 250)).value(),
                        app_.world().resource<ReplicationRegistry>());
    send(i, encode(ClientMessage::Connect));
    tick();
    return i;
  }
  void join_as(size_t i, const Join& join) {
    send(i, encode(ClientPacket(join)));
    tick();
  }
  // The transport's word that peer i timed out or disconnected.
  void drop(size_t i, TransportEvent::Kind kind) {
    events_.send(kind == TransportEvent::Kind::timeout ? TransportEvent::timeout(peers_[i].address)
                                                       : TransportEvent::disconnect(peers_[i].address));
  }
  void send(size_t i, std::vector<uint8_t> payload) {
    TransportEvent e;
    e.kind = TransportEvent::Kind::packet;
    e.address = peers_[i].address;
    e.packet.source = peers_[i].address;
    e.packet.payload = std::move(payload);
    e.packet.delivery = Delivery::unreliable;
    events_.send(std::move(e));
  }
  // Inputs from peer i acknowledging the newest snapshot it holds.
  void send_inputs(size_t i, uint32_t newest_tick, std::vector<InputFrame> frames) {
    send(i, encode(ClientPacket(Inputs{peers_[i].acked, newest_tick, std::move(frames)})));
  }
  // One tick of the server; every snapshot that came is decoded as a client would.
  void tick() {
    app_.update();
    while (auto next = packets_.try_recv()) {
      const OutgoingPacket& p = *next.value;
      for (Peer& peer : peers_) {
        if (!(peer.address == p.destination) || p.kind == OutgoingPacket::Kind::validate) continue;
        auto m = decode_server_message(p.payload);
        if (!m) {
          ++peer.undecodable;
          continue;
        }
        peer.tags.push_back(uint32_t(m.message->index()));
        if (!std::holds_alternative<Snapshot>(*m.message)) peer.told.push_back(*m.message);
        if (auto* a = std::get_if<Announce>(&*m.message)) {
          peer.token = a->token;
          peer.layout = a->layout;
        }
        if (auto* f = std::get_if<Farewell>(&*m.message)) peer.farewells.push_back(*f);
        // The game's messages (tags 5 to 8), in the order they were sent.
        if (m.message->index() >= 5) peer.game.push_back(*m.message);
        if (auto* s = std::get_if<Snapshot>(&*m.message)) {
          ++peer.snapshots;
          peer.last = *s;
          auto got = peer.receiver.decode(s->state);
          if (!got) {
            ++peer.undecoded;
          } else if (got->newest) {
            peer.acked = got->sequence;
            peer.state = got->state;
            if (state_digest(got->state) != s->digest) ++peer.mismatched;
          }
        }
      }
    }
  }
  uint32_t server_tick() { return app_.world().resource<ArenaTick>().tick; }
  World& world() { return app_.world(); }

  struct Peer {
    Peer(SocketAddress a, const ReplicationRegistry& registry) : address(a), receiver(registry) {}
    SocketAddress address;
    uint64_t token = 0;
    uint64_t layout = 0;  // the announcement's
    uint32_t acked = 0;
    std::vector<Farewell> farewells;
    std::vector<ServerMessage> game;  // the game's messages (tags 5 to 8), in order
    size_t snapshots = 0, undecoded = 0, mismatched = 0;
    size_t undecodable = 0;           // messages that did not decode at all
    std::vector<uint32_t> tags;       // every message's tag, in order
    std::vector<ServerMessage> told;  // every message but the snapshots, in order
    template <typename M>
    std::vector<M> all() const {
      std::vector<M> out;
      for (const ServerMessage& m : told)
        if (const M* x = std::get_if<M>(&m)) out.push_back(*x);
      return out;
    }
    Snapshot last;
    SnapshotState state;  // the newest the peer holds
    SnapshotReceiver receiver;
  };
  Peer& peer(size_t i) { return peers_[i]; }
  std::vector<std::string> lines;

 private:
  App app_;
  Sender<TransportEvent> events_;
  Receiver<OutgoingPacket> packets_;
  std::vector<Peer> peers_;
};

}  // namespace zk::test
