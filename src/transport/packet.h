// What the game hands the transport and what it gets back.
//
//   Delivery, OrderingMode, Ordering   the guarantees, with their wire codes
//   OutgoingPacket                     destination, payload, guarantees; or the
//                                      game's word that an address is validated
//   Packet                             a delivered payload with its source
//   TransportEvent                     packet / connect / timeout / disconnect
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "transport/address.h"

namespace zk {

enum class Delivery : uint8_t { unreliable = 0, reliable = 1 };
enum class OrderingMode : uint8_t { none = 0, sequenced = 1, ordered = 2 };

// Naming no stream selects stream 255, so 255 and "none" are one stream.
inline constexpr uint8_t default_stream = 255;

struct Ordering {
  OrderingMode mode = OrderingMode::none;
  std::optional<uint8_t> stream;

  static Ordering none() { return {}; }
  static Ordering sequenced(std::optional<uint8_t> s = std::nullopt) { return {OrderingMode::sequenced, s}; }
  static Ordering ordered(std::optional<uint8_t> s = std::nullopt) { return {OrderingMode::ordered, s}; }
  uint8_t stream_number() const { return stream.value_or(default_stream); }
  bool operator==(const Ordering&) const = default;
};

struct OutgoingPacket {
  // `validate`: no payload; the game has proof that `destination` reads what
  // is sent to it (it echoed a token), so the send budget of a stranger no
  // longer applies and it gets a full connection. It travels with the packets,
  // so it takes effect before the ones queued after it.
  enum class Kind : uint8_t { packet, validate };

  SocketAddress destination;
  std::vector<uint8_t> payload;
  Delivery delivery = Delivery::unreliable;
  Ordering ordering;
  Kind kind = Kind::packet;

  static OutgoingPacket validated(const SocketAddress& a) { return {a, {}, Delivery::unreliable, {}, Kind::validate}; }
};

struct Packet {
  SocketAddress source;
  std::vector<uint8_t> payload;
  Delivery delivery = Delivery::unreliable;
  Ordering ordering;  // the stream number as read from the wire, when there was a stream header
};

struct TransportEvent {
  enum class Kind : uint8_t { packet, connect, timeout, disconnect };
  Kind kind = Kind::packet;
  SocketAddress address;  // the remote end (for packets: the source)
  Packet packet;          // Kind::packet only

  static TransportEvent connect(const SocketAddress& a) { return {Kind::connect, a, {}}; }
  static TransportEvent timeout(const SocketAddress& a) { return {Kind::timeout, a, {}}; }
  static TransportEvent disconnect(const SocketAddress& a) { return {Kind::disconnect, a, {}}; }
};

}  // namespace zk
