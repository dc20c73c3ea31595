// What the debug window's Connect does, for every caller that connects the same
// way (the window, the headless client in tests and tools): remember the address
// as the one being connected to, and queue the Connect message, reliable and
// unordered; the sender system sends it there at the end of the frame.
//
//   request_connect(world, *SocketAddress::parse("127.0.0.1:33333"));
#pragma once

#include "engine/fwd.h"

namespace zk {

class SocketAddress;

// Needs ConnectedServer and Events<NetworkPacket> (ClientPlugin).
void request_connect(World& world, const SocketAddress& server);

}  // namespace zk
