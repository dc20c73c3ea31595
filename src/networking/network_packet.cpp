#include "networking/network_packet.h"

#include "base/fatal.h"

namespace zk {

OutgoingPacket NetworkPacket::to_packet(const SocketAddress& destination) const {
  // The transport has no unreliable ordered stream: a packet could wait forever
  // for a predecessor that is never re-sent.
  ZK_ASSERT(!(delivery == Delivery::unreliable && ordering.mode == OrderingMode::ordered),
            "unreliable delivery cannot be ordered (stream {})", ordering.stream_number());
  return OutgoingPacket{destination, payload, delivery, ordering};
}

}  // namespace zk
