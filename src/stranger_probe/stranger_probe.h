// What a stranger gets from a game server: probes as an attacker or a crowd
// would send them, from addresses that never echo a token, and what comes back.
//
//   probe(server, ProbeKind::forged_ack)   one probe from a fresh socket: the
//                                          bytes in and back, headers counted
//   send_strangers(server, 5000, 1s)       one Connect from each of that many
//                                          source addresses, spread over the time
//   memory_of(pid)                         a process's resident and peak memory
//
// Bytes are counted as the wire carries them: each datagram with its IP and
// UDP headers (28 bytes over IPv4, 48 over IPv6).
#pragma once

#include "transport/address.h"
#include "transport/settings.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zk {

enum class ProbeKind {
  plain,            // an unreliable Connect: 9 bytes
  reliable,         // a reliable Connect, as a client of the four messages sends it: 17 bytes
  padded,           // a reliable Connect padded with zeros to a 1,200-byte datagram
  forged_ack,       // a reliable Connect acknowledging sequence 32766, never sent, with every bit set
  plain_kept,       // plain, then a transport heartbeat (5 bytes) every 1.5 s
  forged_ack_kept,  // forged_ack, then a transport heartbeat every 1.5 s
};

std::string_view name_of(ProbeKind kind);
inline constexpr ProbeKind all_probe_kinds[] = {ProbeKind::plain,      ProbeKind::reliable,
                                                ProbeKind::padded,     ProbeKind::forged_ack,
                                                ProbeKind::plain_kept, ProbeKind::forged_ack_kept};

// The datagrams a probe opens with (a kept probe's heartbeats follow).
std::vector<uint8_t> probe_datagram(ProbeKind kind);

// The wire's cost of one datagram of `payload` bytes to or from `peer`.
size_t wire_bytes(size_t payload, const SocketAddress& peer);

struct ProbeResult {
  ProbeKind kind{};
  uint64_t datagrams_in = 0, bytes_in = 0;      // what the probe sent the server
  uint64_t datagrams_back = 0, bytes_back = 0;  // what the server sent it
  bool announced = false;                       // an Announce was among them
  double ratio() const { return bytes_in ? double(bytes_back) / double(bytes_in) : 0.0; }
};

// One probe from a fresh socket bound to `from` (port 0), listening for `listen`
// (a kept probe sends its heartbeats for that long). nullopt when the socket
// cannot be bound.
std::optional<ProbeResult> probe(const SocketAddress& server, ProbeKind kind, std::chrono::milliseconds listen,
                                 const SocketAddress& from = SocketAddress::loopback_v4(0));

// One reliable Connect from each of `count` fresh sockets, on 127.0.0.2 to
// 127.0.0.254 in turn (so that no two share an address while the server may
// remember one), spread evenly over `over`. Returns how many were sent.
size_t send_strangers(const SocketAddress& server, size_t count, std::chrono::milliseconds over);

struct Memory {
  size_t resident = 0;  // VmRSS
  size_t peak = 0;      // VmHWM: the most it was resident since it started
};
std::optional<Memory> memory_of(pid_t pid);

}  // namespace zk
