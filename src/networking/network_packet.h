// The game's outgoing and incoming message events.
//
//   NetworkPacket          an encoded message and how it must be delivered; systems write
//                          it, client_sender_system hands it to the socket thread
//   ReceivedPacket<M>      a decoded message and who sent it
#pragma once

#include "networking/transport/packet.h"

#include <cstdint>
#include <variant>
#include <vector>

namespace zk {

// Whom a packet is for. Every sender here uses `Server` (no data); nothing reads it.
struct Recipient {
  struct Server {};
  struct Byte1 {
    uint8_t value;
  };
  struct Byte2 {
    uint8_t value;
  };
  struct Address {
    SocketAddress addr;
  };
  std::variant<Server, Byte1, Byte2, Address> kind{Server{}};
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


// A decoded message and its sender: the connected server, or another address.
template <typename M>
struct ReceivedPacket {
  struct ConnectedServer {};
  struct OtherAddress {
    SocketAddress addr;
  };
  std::variant<ConnectedServer, OtherAddress> sender;
  M message;
};

}  // namespace zk
