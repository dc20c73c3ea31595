#include "networking/connect.h"

#include "engine/events.h"
#include "messages/messages.h"
#include "networking/connected_server.h"
#include "networking/network_packet.h"

namespace zk {

std::vector<uint8_t> encode_padded_connect() {
  std::vector<uint8_t> bytes = encode(ClientMessage::Connect);
  bytes.resize(padded_connect_size, 0);
  return bytes;
}

void request_connect(World& world, const SocketAddress& server) {
  world.resource<ConnectedServer>().set_connect_address(server);
  // No recipient: the sender system directs it to the connect address set above.
  send_event(world, NetworkPacket{encode_padded_connect(), Recipient{}, Delivery::reliable, Ordering::none()});
}

}  // namespace zk
