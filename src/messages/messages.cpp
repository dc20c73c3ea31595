#include "messages/messages.h"

#include <fmt/format.h>

namespace zk {
namespace {

// Reads little-endian u32 tags from the front; the decoders stop once a
// message is complete, which is why trailing bytes are harmless.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  std::optional<uint32_t> tag() {
    if (bytes_.size() < 4) return std::nullopt;
    uint32_t v = uint32_t(bytes_[0]) | uint32_t(bytes_[1]) << 8 | uint32_t(bytes_[2]) << 16 | uint32_t(bytes_[3]) << 24;
    bytes_ = bytes_.subspan(4);
    return v;
  }

 private:
  std::span<const uint8_t> bytes_;
};

void put_tag(std::vector<uint8_t>& out, uint32_t tag) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(tag >> shift));
}

DecodeError end_of_input() { return {DecodeError::Kind::unexpected_end, 0, {}}; }

DecodeError invalid_variant(uint32_t tag, uint32_t variants) {
  return {DecodeError::Kind::invalid_value, tag, fmt::format("variant index 0 <= i < {}", variants)};
}

}  // namespace

std::string DecodeError::to_string() const {
  if (kind == Kind::unexpected_end) return "unexpected end of input";
  return fmt::format("invalid value: integer `{}`, expected {}", value, expected);
}

std::vector<uint8_t> encode(ClientMessage message) {
  std::vector<uint8_t> out;
  out.reserve(4);
  put_tag(out, uint32_t(message));
  return out;
}

std::vector<uint8_t> encode(const ServerMessage& message) {
  std::vector<uint8_t> out;
  out.reserve(8);
  put_tag(out, uint32_t(message.index()));
  if (const auto* spawn = std::get_if<SpawnEntity>(&message)) put_tag(out, uint32_t(spawn->kind));
  return out;
}

Decoded<ClientMessage> decode_client_message(std::span<const uint8_t> bytes) {
  Reader r(bytes);
  auto tag = r.tag();
  if (!tag) return {std::nullopt, end_of_input()};
  if (*tag >= 2) return {std::nullopt, invalid_variant(*tag, 2)};
  return {ClientMessage(*tag), {}};
}

Decoded<ServerMessage> decode_server_message(std::span<const uint8_t> bytes) {
  Reader r(bytes);
  auto tag = r.tag();
  if (!tag) return {std::nullopt, end_of_input()};
  switch (*tag) {
    case 0: return {ServerMessage(ConnectAck{}), {}};
    case 1: {
      auto kind = r.tag();
      if (!kind) return {std::nullopt, end_of_input()};
      if (*kind >= 1) return {std::nullopt, invalid_variant(*kind, 1)};
      return {ServerMessage(SpawnEntity{EntityKind(*kind)}), {}};
    }
    default: return {std::nullopt, invalid_variant(*tag, 2)};
  }
}

std::string to_string(ClientMessage message) { return message == ClientMessage::Connect ? "Connect" : "Heartbeat"; }

std::string to_string(EntityKind) { return "Tank"; }

std::string to_string(const ServerMessage& message) {
  if (const auto* spawn = std::get_if<SpawnEntity>(&message))
    return fmt::format("SpawnEntity({})", to_string(spawn->kind));
  return "ConnectAck";
}

}  // namespace zk

fmt::format_context::iterator fmt::formatter<zk::ServerMessage>::format(const zk::ServerMessage& m,
                                                                        fmt::format_context& ctx) const {
  return fmt::formatter<fmt::string_view>::format(zk::to_string(m), ctx);
}

fmt::format_context::iterator fmt::formatter<zk::ClientMessage>::format(zk::ClientMessage m,
                                                                        fmt::format_context& ctx) const {
  return fmt::formatter<fmt::string_view>::format(zk::to_string(m), ctx);
}
