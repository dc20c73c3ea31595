// Game messages carried as transport payloads, one message per payload.
//
//   ClientMessage   client -> server: Connect, Heartbeat
//   ServerMessage   server -> client: ConnectAck, SpawnEntity(EntityKind)
//   encode(...)     variant tag as little-endian u32, then the fields in order
//   decode_*(...)   reads from the start; trailing bytes are ignored
//   to_string(...)  debug text, e.g. "SpawnEntity(Tank)"
//
// Both ends decode exactly these bytes, so tags never change meaning.
#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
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
using ServerMessage = std::variant<ConnectAck, SpawnEntity>;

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

Decoded<ClientMessage> decode_client_message(std::span<const uint8_t> bytes);
Decoded<ServerMessage> decode_server_message(std::span<const uint8_t> bytes);

std::string to_string(ClientMessage message);
std::string to_string(EntityKind kind);
std::string to_string(const ServerMessage& message);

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
