// What the debug window's Connect does, for every caller that connects the same
// way (the window, the headless client in tests and tools): remember the address
// as the one being connected to, and queue the Connect message, reliable and
// unordered; the sender system sends it there at the end of the frame.
//
//   request_connect(world, *SocketAddress::parse("127.0.0.1:33333"));
//   encode_padded_connect()   the Connect message as our client sends it
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fwd.h"

namespace zk {

class SocketAddress;

// A server sends an address that has not echoed its token at most three times
// the bytes it received from it, IP and UDP headers counted (28 a datagram over
// IPv4, 48 over IPv6). Its reply to Connect, ConnectAck, SpawnEntity(Tank) and
// the announcement, is 17 + 21 + 39 bytes in three datagrams: 161 on the wire
// (221 over IPv6), more than a bare Connect (9 bytes unreliable, 111 earned)
// allows. So our Connect carries zero bytes after its tag (decoders ignore
// trailing bytes): 200 in all, 213 reliable and 241 on the wire, earning 723,
// which holds the reply and the server's keep-alives (33 bytes every 0.5 s)
// for the 2 s a server keeps a silent peer, over IPv6 too; each repeat (every
// 250 ms until the announcement comes) earns as much again. Far below the
// transport's fragment_size (1024), it stays one datagram, and costs a
// connecting client 1 KB a second for the moment it waits.
inline constexpr size_t padded_connect_size = 200;
std::vector<uint8_t> encode_padded_connect();

// Needs ConnectedServer and Events<NetworkPacket> (ClientPlugin).
void request_connect(World& world, const SocketAddress& server);

}  // namespace zk
