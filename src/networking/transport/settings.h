// Settings of the transport; the defaults are the protocol's.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace zk {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

struct TransportSettings {
  // A connection from which nothing has been heard for this long is dropped.
  Clock::duration idle_timeout = std::chrono::seconds(5);
  // When set, an idle established connection sends a transport heartbeat.
  std::optional<Clock::duration> heartbeat_interval;
  // Bytes of one incoming datagram looked at; also the largest unreliable payload.
  size_t receive_buffer_size = 1452;
  // Largest reliable payload sent whole; also the size of each fragment.
  size_t fragment_size = 1024;
  size_t max_fragments = 16;
  // More unacknowledged reliable packets than this drops the connection.
  size_t max_packets_in_flight = 512;
  // Connections made by incoming datagrams that are kept before establishment.
  size_t max_unestablished = 50;
  // An ordered stream buffers a packet only this many indexes ahead of the
  // expected one, and a connection buffers at most this many bytes in all:
  // without a bound a peer could make us hold 32768 packets per stream.
  size_t ordered_window = 1024;
  size_t ordered_buffer_bytes = 4u << 20;
};

}  // namespace zk
