// Game messages carried as transport payloads, one message per payload.
//
//   ClientMessage   client -> server: Connect, Heartbeat
//   ServerMessage   server -> client: ConnectAck, SpawnEntity(EntityKind), and the
//                   shared-arena extension: Announce, Snapshot, Farewell
//   ClientPacket    what a server reads: a ClientMessage, or the extension's Join, Inputs
//   encode(...)     variant tag as little-endian u32, then the fields in order
//   decode_*(...)   reads from the start; trailing bytes are ignored
//   to_string(...)  debug text, e.g. "SpawnEntity(Tank)"
//
// Both ends decode exactly these bytes, so tags never change meaning. The
// extension's messages are only ever sent to a peer that asked for them: the
// server announces, the client joins (docs/protocol.md has every layout).
#pragma once

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace zk {

enum class ClientMessage : uint32_t { Connect = 0, Heartbeat = 1 };

enum class EntityKind : uint32_t { Tank = 0 };

struct ConnectAck {
  bool operator==(const ConnectAck&) const = default;
};
struct SpawnEntity {
  EntityKind kind = EntityKind::Tank;
  bool operator==(const SpawnEntity&) const = default;
};

// The extension's version; a client joins only a version it speaks.
inline constexpr uint16_t arena_protocol_version = 1;
// Feature bits of an announcement.
inline constexpr uint32_t arena_feature_snapshots = 1u << 0;  // snapshots of the shared arena
inline constexpr uint32_t arena_feature_inputs = 1u << 1;     // player inputs applied by the server
// Snapshots say how the tanks near the player are driven (Snapshot::controls),
// for a client that joined asking for it.
inline constexpr uint32_t arena_feature_controls = 1u << 2;
// The announcement carries the fingerprint of how its snapshots are read (the
// replication layout and the tick rate), a join that takes the bit up its
// own; a join from a build that reads them otherwise is refused in words.
inline constexpr uint32_t arena_feature_layout = 1u << 3;
// The game: health, destruction and respawn, names, scores and the arena's
// walls. A join that takes it up carries the player's name and, coming back,
// the key of the player it was; the server then tells it the rules
// (GameRules), who plays (PlayerInfo), who destroyed whom (Kill) and the
// scoreboard (Scores).
inline constexpr uint32_t arena_feature_game = 1u << 4;
// The client's inputs in CompactInputs: two ticks a datagram, 30 a second,
// the last four ticks in each, repeats a bit each and the aim on a
// quarter-pixel grid; a server without the bit is sent Inputs as before.
inline constexpr uint32_t arena_feature_compact_inputs = 1u << 5;

// After ConnectAck and SpawnEntity(Tank): what the server offers, and the token
// a join must echo from the same address.
struct Announce {
  uint16_t version = arena_protocol_version;
  uint32_t features = 0;
  uint64_t token = 0;
  uint64_t layout = 0;  // on the wire only with arena_feature_layout
  bool operator==(const Announce&) const = default;
};

// How a tank was driven on a snapshot's tick: the throttle and steer of the
// input the server applied, as in InputFrame.
struct TankControl {
  uint32_t tank = 0;  // net id
  int8_t throttle = 0;
  int8_t steer = 0;
  bool operator==(const TankControl&) const = default;
};

// One state of the arena for one joined player. `state` is the replication
// codec's body (a delta against a snapshot the player acknowledged, or full).
// `controls`, after it, only for a player who joined with
// arena_feature_controls, and only when there are any: a snapshot without
// them is byte for byte what a client that never asked reads.
struct Snapshot {
  uint32_t server_tick = 0;
  uint32_t last_input_tick = 0;  // the newest of this player's inputs applied (0: none yet)
  uint8_t player = 0;            // this player's number, 1..64
  uint32_t your_tank = 0;        // net id of this player's tank (0: none)
  uint32_t digest = 0;           // hash of the whole state the client holds once it decoded `state`
  std::vector<uint8_t> state;
  std::vector<TankControl> controls;
  bool operator==(const Snapshot&) const = default;
};

// The server ends this player's part in the arena, and says why.
struct Farewell {
  enum class Reason : uint8_t { arena_full = 0, server_closing = 1, not_joined = 2 };
  Reason reason = Reason::arena_full;
  std::string text;  // UTF-8, for the player to read
  bool operator==(const Farewell&) const = default;
};

// The game's rules, to a player who took up arena_feature_game, once its join
// counted (reliable, before its first snapshot): what the client predicts and
// shows with, and the key to come back with.
struct GameRules {
  uint16_t max_health = 100;
  uint16_t bullet_damage = 0;
  uint16_t respawn_ms = 0;     // from destruction to the tank back at a spawn point
  uint16_t protection_ms = 0;  // after a respawn, no damage taken
  // The walls' inner edges: the arena is the box between them.
  float min_x = 0.0f, min_y = 0.0f, max_x = 0.0f, max_y = 0.0f;
  // A join that carries this key (Join::resume) within the server's grace
  // period after the connection was lost gets this player back: its tank,
  // name and score. Secret like the token; never printed.
  uint64_t resume = 0;
  bool operator==(const GameRules&) const = default;
};

// Who plays: every player already there when one joins (`present`), and from
// then on each change (reliable).
struct PlayerInfo {
  enum class Event : uint8_t { present = 0, joined = 1, left = 2, lost = 3, back = 4 };
  uint8_t player = 0;  // 1..64
  Event event = Event::present;
  std::string name{};  // as the server made it unique; the client cleans it again before showing it
  bool operator==(const PlayerInfo&) const = default;
};

// A tank destroyed (reliable). killer == victim: by its own bullet, no kill.
struct Kill {
  uint8_t killer = 0;
  uint8_t victim = 0;
  bool operator==(const Kill&) const = default;
};

struct Score {
  uint8_t player = 0;
  uint16_t kills = 0;
  uint16_t deaths = 0;
  uint16_t ping_ms = 0;  // the server's measure of that player's round trip
  bool operator==(const Score&) const = default;
};
// The scoreboard, about once a second (unreliable: the next replaces a lost
// one), with what the server knows of this player's inputs: of the ticks it
// applied since the join, how many had no input of their own in time (lost
// or late on the way up).
struct Scores {
  uint32_t inputs_applied = 0;
  uint32_t inputs_missing = 0;
  std::vector<Score> scores{};
  bool operator==(const Scores&) const = default;
};
inline constexpr size_t score_size = 1 + 2 + 2 + 2;

using ServerMessage =
    std::variant<ConnectAck, SpawnEntity, Announce, Snapshot, Farewell, GameRules, PlayerInfo, Kill, Scores>;

// The client's answer to an announcement. `features`: those of the
// announcement it takes up beyond snapshots and inputs; sent only when not 0,
// so a join that takes up none is the bytes a server before them reads.
struct Join {
  uint64_t token = 0;
  uint16_t version = arena_protocol_version;
  uint32_t features = 0;
  uint64_t layout = 0;  // on the wire only when `features` takes up arena_feature_layout
  // On the wire only when `features` takes up arena_feature_game: the key of
  // GameRules::resume of an earlier join (0: a new player), then the name
  // the player chose (may be empty; the server cleans it and names it).
  uint64_t resume = 0;
  std::string name{};
  bool operator==(const Join&) const = default;
};

// One tick's controls. Throttle and steer are -127..127 for -1..1 (steer > 0
// turns left); aim is the world point the turret turns to.
struct InputFrame {
  int8_t throttle = 0;
  int8_t steer = 0;
  float aim_x = 0.0f;
  float aim_y = 0.0f;
  uint8_t buttons = 0;  // bit 0 left, bit 1 right
  bool operator==(const InputFrame&) const = default;
};
// A throttle or steer on the wire (−127..127) and on the tank (−1..1).
inline float control_unit(int8_t v) { return std::max(-1.0f, float(v) / 127.0f); }
inline int8_t control_byte(float unit) { return int8_t(std::lround(std::clamp(unit, -1.0f, 1.0f) * 127.0f)); }

inline constexpr uint8_t input_button_left = 1u << 0;
inline constexpr uint8_t input_button_right = 1u << 1;

// The newest inputs, newest first: frames[i] is for tick newest_tick - i, so one
// lost datagram loses nothing.
struct Inputs {
  uint32_t acked_snapshot = 0;  // newest snapshot sequence the client holds (0: none)
  uint32_t newest_tick = 0;
  std::vector<InputFrame> frames;
  bool operator==(const Inputs&) const = default;
};
inline constexpr size_t max_input_frames = 16;

// Inputs as a client that took up arena_feature_compact_inputs sends them.
// The frames are those of `inputs`, at most `max_compact_frames`; each aim is
// carried on a grid of 1/4 px, within ±8191.75 px (a point off the grid's
// range is clamped; one that is no number stays none, and the turret keeps
// its aim). Decoded, `inputs` holds the aim as carried.
struct CompactInputs {
  Inputs inputs;
  bool operator==(const CompactInputs&) const = default;
};
inline constexpr size_t max_compact_frames = 8;
// The aim as a compact frame carries it (for the client to predict with what
// the server will read), and what a frame costs in full.
float compact_aim(float v);
inline constexpr size_t compact_frame_size = 1 + 1 + 1 + 2 + 2;

using ClientPacket = std::variant<ClientMessage, Join, Inputs, CompactInputs>;

namespace messages_detail {
template <typename M, typename V>
struct index_in;
template <typename M, typename... Ts>
struct index_in<M, std::variant<Ts...>> {
  static constexpr size_t count = (size_t(std::is_same_v<M, Ts>) + ...);
  static constexpr size_t value = [] {
    size_t i = 0;
    ((std::is_same_v<M, Ts> ? false : (++i, true)) && ...);
    return i;
  }();
};
}  // namespace messages_detail

// A message's tag on the wire, the one number both ends must agree on: a
// server message's is its place in ServerMessage; the client's extension
// messages follow Connect (0) and Heartbeat (1) in ClientPacket's order.
template <typename M>
constexpr uint32_t tag_of() {
  using namespace messages_detail;
  if constexpr (index_in<M, ServerMessage>::count == 1) {
    return uint32_t(index_in<M, ServerMessage>::value);
  } else {
    static_assert(index_in<M, ClientPacket>::count == 1 && !std::is_same_v<M, ClientMessage>,
                  "a message of neither vocabulary");
    return uint32_t(ClientMessage::Heartbeat) + uint32_t(index_in<M, ClientPacket>::value);
  }
}

// What a Snapshot message adds to its body: the tag, the five fields before
// `state`, the state's count, and the controls when there are any.
inline constexpr size_t tank_control_size = 4 + 1 + 1;
constexpr size_t snapshot_message_overhead(size_t controls) {
  return 4 + (4 + 4 + 1 + 4 + 4) + 2 + (controls == 0 ? 0 : 2 + tank_control_size * controls);
}

struct DecodeError {
  enum class Kind { unexpected_end, invalid_value };
  Kind kind = Kind::unexpected_end;
  uint32_t value = 0;    // the offending tag (invalid_value only)
  std::string expected;  // e.g. "variant index 0 <= i < 2" (invalid_value only)
  std::string to_string() const;
};

template <typename T>
struct Decoded {
  std::optional<T> message;
  DecodeError error;  // meaningful only when message is empty
  explicit operator bool() const { return message.has_value(); }
};

std::vector<uint8_t> encode(ClientMessage message);
std::vector<uint8_t> encode(const ServerMessage& message);
std::vector<uint8_t> encode(const ClientPacket& message);

// Only Connect and Heartbeat: what a server that knows nothing else reads.
Decoded<ClientMessage> decode_client_message(std::span<const uint8_t> bytes);
Decoded<ClientPacket> decode_client_packet(std::span<const uint8_t> bytes);
Decoded<ServerMessage> decode_server_message(std::span<const uint8_t> bytes);

std::string to_string(ClientMessage message);
std::string to_string(EntityKind kind);
std::string to_string(const ServerMessage& message);
std::string to_string(const ClientPacket& message);

}  // namespace zk

template <>
struct fmt::formatter<zk::ServerMessage> : fmt::formatter<fmt::string_view> {
  // Out of line: to_string()'s text, padded by the usual specs.
  fmt::format_context::iterator format(const zk::ServerMessage& m, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<zk::ClientMessage> : fmt::formatter<fmt::string_view> {
  fmt::format_context::iterator format(zk::ClientMessage m, fmt::format_context& ctx) const;
};
