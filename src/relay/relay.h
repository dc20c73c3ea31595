// A user-space network relay with a seeded bad link in each direction, for
// tests, benchmarks and developers on machines without a kernel emulator.
//
//   client ──► listen socket ─[up profile]──► upstream socket of that client ──► server
//   client ◄── listen socket ◄─[down profile]─ upstream socket of that client ◄── server
//
// Each client address gets its own upstream socket, so the server sees one
// source per client as over a real network, and each client gets back only
// what the server sent to its source. A client silent for `idle_timeout` is
// forgotten with its socket; past `max_clients` new ones are refused, and past
// `max_waiting` datagrams in flight new ones are dropped, so a flood cannot
// make the relay grow without bound.
//
// The relay runs on its own thread, sleeping in poll() until a socket is
// readable or the next datagram is due; the destructor stops and joins it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "base/result.h"
#include "relay/link_profile.h"
#include "transport/address.h"
#include "transport/settings.h"

namespace zk {

struct RelaySettings {
  SocketAddress listen = SocketAddress::loopback_v4(0);  // port 0: the system picks
  SocketAddress server;
  LinkProfile up;    // client to server
  LinkProfile down;  // server to client
  uint64_t seed = 1;
  size_t max_clients = 1024;
  std::chrono::milliseconds idle_timeout{30'000};
  size_t max_waiting = 65'536;
  // Sees every datagram from the server as it reaches the relay, before the
  // down profile acts on it: a tool on the same machine reads the server's
  // own timing off it. Called on the relay's thread.
  std::function<void(std::span<const uint8_t> datagram, Instant arrived)> on_from_server;
};

struct DirectionStats {
  uint64_t received = 0;    // datagrams that came in
  uint64_t forwarded = 0;   // datagrams sent on, duplicates included
  uint64_t dropped = 0;     // lost by the profile
  uint64_t duplicated = 0;  // extra copies made
  uint64_t reordered = 0;   // held back for later ones to overtake
  uint64_t overflow = 0;    // dropped because max_waiting datagrams were in flight
};

struct RelayStats {
  DirectionStats up, down;
  uint64_t clients = 0;            // clients known now: one upstream socket each
  uint64_t clients_opened = 0;     // upstream sockets ever opened
  uint64_t clients_forgotten = 0;  // closed after idle_timeout
  uint64_t clients_refused = 0;    // datagrams from new clients past max_clients
  uint64_t strays = 0;             // datagrams on an upstream socket not from the server
  uint64_t upstream_failures = 0;  // new clients dropped because no upstream socket could be opened
  uint64_t send_failures = 0;      // sends the system refused
};

namespace detail {
struct RelayCore;  // the thread's state (relay/detail/relay_core.h)
}

class Relay {
 public:
  // Binds the listen socket and starts the thread.
  static Result<std::unique_ptr<Relay>> start(const RelaySettings& settings);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // The bound address (the real port when 0 was asked for).
  SocketAddress listen_address() const;
  const RelaySettings& settings() const;
  // A snapshot of the counters; any thread.
  RelayStats stats() const;

 private:
  explicit Relay(std::unique_ptr<detail::RelayCore> core);
  std::unique_ptr<detail::RelayCore> core_;
  std::thread thread_;
};

// "up: received 100, forwarded 96, dropped 5, duplicated 1, reordered 1; down: …; clients 1 …"
std::string to_string(const RelayStats& stats);

}  // namespace zk
