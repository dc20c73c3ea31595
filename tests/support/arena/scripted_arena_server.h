// A server of the shared arena whose snapshots a test writes: a real transport
// on a loopback UDP socket that answers Connect as zarnok-server does
// (ConnectAck, then an announcement), takes the first Join, and then sends
// whatever states the test gives it, as often and in whatever bursts it likes.
// For the joined client's edge cases a real server reaches only by chance:
// two snapshots in one frame, tanks coming and going between them.
//
//   test::ScriptedArenaServer server;
//   request_connect(client.world(), server.address());
//   while (!server.joined()) { client.update(); server.poll(); }
//   server.send_snapshot({.tick = 10, .entities = {server.tank(1, {0, 0}, 1)}}, {.your_tank = 1});
#pragma once

#include "messages/messages.h"
#include "replication/registry.h"
#include "replication/snapshot_codec.h"
#include "transport/address.h"
#include "transport/transport.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zk::test {

class ScriptedArenaServer {
 public:
  // `extend` declares more fields, as a build of a later game would.
  explicit ScriptedArenaServer(uint32_t features = arena_feature_snapshots | arena_feature_inputs |
                                                   arena_feature_controls,
                               std::function<void(ReplicationRegistry&)> extend = {});
  ~ScriptedArenaServer();

  const SocketAddress& address() const { return address_; }
  const ReplicationRegistry& registry() const { return registry_; }

  // Answers what came in: a Connect with ConnectAck and the announcement, a
  // Join by noting the client; inputs are counted.
  void poll();
  bool joined() const { return client_.has_value(); }
  uint32_t joined_features() const { return joined_features_; }
  // Every Join heard, repeats too, in order; and the Connects.
  const std::vector<Join>& joins() const { return joins_; }
  size_t connects_heard() const { return connects_heard_; }
  // Forgets the client, as a server that lost it would: the next Join counts as the first.
  void forget_client() { client_.reset(); }
  size_t inputs_heard() const { return inputs_heard_; }
  // Every inputs message heard, in order: which form, what it said, its bytes.
  struct HeardInputs {
    bool compact = false;
    Inputs inputs;
    size_t bytes = 0;
  };
  const std::vector<HeardInputs>& inputs_log() const { return inputs_log_; }

  // The header fields of a snapshot; the body is the state, full (no baseline).
  struct Header {
    uint32_t last_input_tick = 0;
    uint8_t player = 1;
    uint32_t your_tank = 0;
    std::vector<TankControl> controls;
  };
  void send_snapshot(const SnapshotState& state, const Header& header);
  // Any bytes as a snapshot's body, for bodies that do not decode.
  void send_snapshot_body(uint32_t tick, std::vector<uint8_t> body, const Header& header);
  void send_farewell(Farewell::Reason reason, std::string text);
  // Any of the game's messages (GameRules, PlayerInfo, Kill), reliably.
  void send_reliable(const ServerMessage& message) { send(message, Delivery::reliable); }
  // One field of a state, by name, quantized; a field the kind lacks is left.
  void set(EntityState& state, const char* field, float value) const;
  // Any message, as the game's server sends it (GameRules, Scores, ...).
  void send_message(const ServerMessage& message, Delivery delivery);

  // A tank body's or a bullet's state, quantized as the server would.
  // At full health, not protected.
  EntityState tank(uint32_t net_id, glm::vec2 position, uint8_t player, glm::vec2 velocity = {0.0f, 0.0f},
                   float rotation = 0.0f) const;
  EntityState bullet(uint32_t net_id, glm::vec2 position, glm::vec2 velocity, uint8_t player) const;

 private:
  void send(const ServerMessage& message, Delivery delivery);

  ReplicationRegistry registry_;
  TransportHandles handles_;
  SocketAddress address_;
  std::optional<SocketAddress> client_;
  std::optional<SocketAddress> connected_;
  uint32_t features_;
  uint32_t joined_features_ = 0;
  size_t inputs_heard_ = 0;
  std::vector<HeardInputs> inputs_log_;
  size_t connects_heard_ = 0;
  std::vector<Join> joins_;
  SnapshotSender sender_;
};

}  // namespace zk::test
