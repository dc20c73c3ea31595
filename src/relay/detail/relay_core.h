// What the relay's thread and its owner share: the settings, the listen
// socket, the stop flag with its waker, and the counters (atomics, read by any
// thread, written only by the relay's thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "relay/relay.h"
#include "transport/udp_socket.h"
#include "transport/waker.h"

namespace zk::detail {

struct DirectionCounters {
  std::atomic<uint64_t> received{0}, forwarded{0}, dropped{0}, duplicated{0}, reordered{0}, overflow{0};
};

struct RelayCore {
  RelaySettings settings;
  std::unique_ptr<UdpSocket> listen;
  Waker waker;
  std::atomic<bool> stop{false};

  DirectionCounters up, down;
  std::atomic<uint64_t> clients{0}, clients_opened{0}, clients_forgotten{0}, clients_refused{0}, strays{0},
      upstream_failures{0}, send_failures{0};
};

// Bursts arrive faster than one wake-up drains them; a deeper queue in the
// kernel keeps the relay itself from adding loss the profile did not ask for.
// Best effort: the system caps it at its own maximum.
void deepen_receive_buffer(const UdpSocket& socket);

// The relay's thread: returns once `core.stop` is set and the waker woken.
void run_relay(RelayCore& core);

}  // namespace zk::detail
