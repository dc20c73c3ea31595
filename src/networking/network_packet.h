// The game's outgoing and incoming message events.
//
//   NetworkPacket          an encoded message and how it must be delivered; systems write
//                          it, client_sender_system hands it to the socket thread
//   ReceivedPacket<M>      a decoded message and who sent it; from_packet_client
//                          decodes a transport packet
//   decode_message<M>      the decoder ReceivedPacket<M> uses (one per message type)
#pragma once

#include "messages/messages.h"
#include "networking/connected_server.h"
#include "transport/packet.h"

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace zk {

// Whom a packet is for: the server, the one form any sender here uses; nothing
// reads it. A form that names an address comes when something sends to one.
struct Recipient {
  struct Server {};
  std::variant<Server> kind{Server{}};
};

struct NetworkPacket {
  std::vector<uint8_t> payload;
  Recipient recipient;
  Delivery delivery = Delivery::unreliable;
  Ordering ordering;

  // The transport packet for `destination`. Unreliable ordered delivery does not
  // exist; asking for it is a programming error.
  OutgoingPacket to_packet(const SocketAddress& destination) const;
};

// Decodes one message of type M from a payload; specialised per message type.
template <typename M>
Decoded<M> decode_message(std::span<const uint8_t> bytes);

template <>
inline Decoded<ServerMessage> decode_message<ServerMessage>(std::span<const uint8_t> bytes) {
  return decode_server_message(bytes);
}

// A decoded message and its sender: the connected server, or another address.
template <typename M>
struct ReceivedPacket {
  struct ConnectedServer {};
  struct OtherAddress {
    SocketAddress addr;
  };
  std::variant<ConnectedServer, OtherAddress> sender;
  M message;

  bool from_connected_server() const { return std::holds_alternative<ConnectedServer>(sender); }

  // Decodes the payload as M. The sender is the connected server only when its
  // address equals the packet's source exactly (family, address, port, and for
  // IPv6 flow information and scope); otherwise it is that other address.
  // A payload that does not decode gives no packet and the decoder's error.
  static Decoded<ReceivedPacket> from_packet_client(const Packet& packet, const std::optional<NetworkServer>& server) {
    Decoded<M> decoded = decode_message<M>(packet.payload);
    if (!decoded) return {std::nullopt, decoded.error};
    ReceivedPacket received{OtherAddress{packet.source}, std::move(*decoded.message)};
    if (server && server->addr() == packet.source) received.sender = ConnectedServer{};
    return {std::move(received), {}};
  }
};

}  // namespace zk
