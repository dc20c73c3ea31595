/*
 * Plays the arena server's side of the protocol on a loopback UDP socket, with no simulation
 * behind it, so that a test decides what the client is told. The test calls poll() to take in
 * packets: a Connect is answered and its source becomes the address all sends go to, while joins
 * and inputs are recorded. Until a Connect has been heard, sends are dropped silently. Entity
 * states are built against the same registry the snapshot encoder was given, then sent as
 * snapshots with a header the test chooses.
 */
#include "support/arena/scripted_arena_server.h"

#include "combat/combat.h"
#include "combat/replication.h"
#include "tank/replication.h"
#include "transport/udp_socket.h"
#include "weapons/replication.h"

#include <gtest/gtest.h>

#include <string>

namespace zk::test {

namespace {

// The value is stored quantized, as a snapshot carries it. A field the kind does not declare is
// skipped, which lets one caller serve registries with and without the optional fields.
void set_field(const KindLayout& kind, EntityState& state, const char* name, float value) {
  const int i = kind.field_index(name);
  if (i >= 0) state.values[size_t(i)] = kind.fields[size_t(i)].quantizer.quantize(value);
}

// The kind must be registered, as its layout is used unchecked. The field count is read from the
// registry at each call, so fields appended by the constructor's `extend` are included.
EntityState blank(const ReplicationRegistry& registry, const char* kind_name, uint32_t net_id) {
  EntityState e;
  e.net_id = net_id;
  e.kind = registry.kind_id(kind_name);
  e.field_count = uint8_t(registry.kind(e.kind)->fields.size());
  return e;
}

}  // namespace

ScriptedArenaServer::ScriptedArenaServer(uint32_t features, std::function<void(ReplicationRegistry&)> extend)
    : features_(features), sender_(registry_) {
  register_tank_replication(registry_);
  register_weapons_replication(registry_);
  register_combat_replication(registry_);
  // Runs after the standard kinds are registered, so it can append fields to one of them, as
  // declare_game_fields does to the tank body.
  if (extend) extend(registry_);
  std::error_code ec;
  auto socket = UdpSocket::bind(SocketAddress::parse("127.0.0.1:0").value(), ec);
  if (!socket) {
    // The test is marked failed but the object stays usable: without a transport, send() and
    // poll() return at once.
    ADD_FAILURE() << "cannot bind the scripted server: " << ec.message();
    return;
  }
  // Read before the socket is moved into the transport on the next line.
  address_ = socket->local_address();
  handles_ = make_transport(std::move(socket));
}

ScriptedArenaServer::~ScriptedArenaServer() = default;

void ScriptedArenaServer::send(const ServerMessage& message, Delivery delivery) {
  if (!connected_ || !handles_.transport) return;
  handles_.packets.send({*connected_, encode(message), delivery, Ordering::none()});
  // Polling here lets the packet go out without waiting for the test's next poll(). Events that
  // come in meanwhile stay queued, since only poll() takes them.
  handles_.transport->poll(Clock::now());
}

void ScriptedArenaServer::poll() {
  if (!handles_.transport) return;
  handles_.transport->poll(Clock::now());
  while (auto next = handles_.events.try_recv()) {
    const TransportEvent& e = *next.value;
    if (e.kind != TransportEvent::Kind::packet) continue;
    auto decoded = decode_client_packet(e.packet.payload);
    if (!decoded) continue;
    if (const auto* plain = std::get_if<ClientMessage>(&*decoded.message)) {
      if (*plain != ClientMessage::Connect) continue;
      ++connects_heard_;
      // Set before the two replies, because send() drops everything while there is no address. A
      // later Connect from another address redirects all sends there.
      connected_ = e.packet.source;
      send(ServerMessage(ConnectAck{}), Delivery::reliable);
      send(ServerMessage(Announce{arena_protocol_version, features_, 77}), Delivery::reliable);
    } else if (const auto* join = std::get_if<Join>(&*decoded.message)) {
      joins_.push_back(*join);
      // The features kept are those of the first join, so this test must come before client_ is
      // set. Later joins still go into joins_ and move client_.
      if (!client_) joined_features_ = join->features;
      client_ = e.packet.source;
    } else if (const auto* in = std::get_if<Inputs>(&*decoded.message)) {
      ++inputs_heard_;
      // Both input encodings share one log in order of arrival; the flag is false for plain and
      // true for compact, and the payload size lets a test compare them.
      inputs_log_.push_back({false, *in, e.packet.payload.size()});
    } else if (const auto* compact = std::get_if<CompactInputs>(&*decoded.message)) {
      ++inputs_heard_;
      inputs_log_.push_back({true, compact->inputs, e.packet.payload.size()});
    }
  }
}

void ScriptedArenaServer::send_snapshot(const SnapshotState& state, const Header& header) {
  // The tick comes from the state itself, so the message and the encoded body agree.
  // send_snapshot_body() takes them separately, for a test that wants a mismatch or a body of its
  // own making.
  send_snapshot_body(state.tick, sender_.encode(state, std::nullopt, 1100, {0.0f, 0.0f}), header);
}

void ScriptedArenaServer::send_snapshot_body(uint32_t tick, std::vector<uint8_t> body, const Header& header) {
  Snapshot s;
  s.server_tick = tick;
  s.last_input_tick = header.last_input_tick;
  s.player = header.player;
  s.your_tank = header.your_tank;
  s.state = std::move(body);
  s.controls = header.controls;
  // Unreliable, so a lost snapshot is not sent again.
  send(ServerMessage(std::move(s)), Delivery::unreliable);
}

void ScriptedArenaServer::send_message(const ServerMessage& message, Delivery delivery) { send(message, delivery); }

void ScriptedArenaServer::send_farewell(Farewell::Reason reason, std::string text) {
  send(ServerMessage(Farewell{reason, std::move(text)}), Delivery::reliable);
}

EntityState ScriptedArenaServer::tank(uint32_t net_id, glm::vec2 position, uint8_t player, glm::vec2 velocity,
                                      float rotation) const {
  EntityState e = blank(registry_, tank_body_kind, net_id);
  const KindLayout& kind = *registry_.kind(e.kind);
  set_field(kind, e, "position.x", position.x);
  set_field(kind, e, "position.y", position.y);
  set_field(kind, e, "velocity.x", velocity.x);
  set_field(kind, e, "velocity.y", velocity.y);
  set_field(kind, e, "rotation", rotation);
  set_field(kind, e, "player", float(player));
  // Takes effect only where the registry declares a health field; otherwise set_field() skips it.
  set_field(kind, e, "health", float(max_health));
  return e;
}

// An unknown kind or field name leaves the state unchanged and reports nothing, so a misspelt name
// in a test goes unnoticed here.
void ScriptedArenaServer::set(EntityState& state, const char* field, float value) const {
  if (const KindLayout* kind = registry_.kind(state.kind)) set_field(*kind, state, field, value);
}

EntityState ScriptedArenaServer::bullet(uint32_t net_id, glm::vec2 position, glm::vec2 velocity, uint8_t player) const {
  EntityState e = blank(registry_, bullet_kind, net_id);
  const KindLayout& kind = *registry_.kind(e.kind);
  set_field(kind, e, "position.x", position.x);
  set_field(kind, e, "position.y", position.y);
  set_field(kind, e, "velocity.x", velocity.x);
  set_field(kind, e, "velocity.y", velocity.y);
  set_field(kind, e, "player", float(player));
  return e;
}

}  // namespace zk::test
