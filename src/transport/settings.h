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
  // Largest reliable payload sent whole; also the payload chunk each fragment
  // carries (its headers, wire::fragment_header_size among them, come on top).
  size_t fragment_size = 1024;
  size_t max_fragments = 16;
  // More unacknowledged reliable packets than this (on the wire and waiting to
  // go) drops the connection: the peer has stopped acknowledging.
  size_t max_packets_in_flight = 512;
  // Reliable packets on the wire at once, per connection. An acknowledgement
  // covers the newest sequence number and the 32 before it, so more would get
  // packets that arrived declared lost, resent and delivered twice; the rest
  // wait their turn in order (nothing changes on the wire).
  size_t reliable_window = 32;
  // Addresses heard from that the game has not validated yet, each kept as a
  // small fixed record (no buffers); past this many the least recently heard
  // is dropped (a timeout event, as for an idle one).
  size_t max_strangers = 4096;
  // A client talks only to the servers it chose: a datagram from an address it
  // never sent to is dropped before any state is made for it, and what it
  // sends first makes a validated connection. A transport that takes
  // strangers (a server) speaks first to no one: it sends only to addresses it
  // has heard from, within their budget, or the game validated.
  bool accept_unknown_peers = true;
  // A packet declared lost goes again at most once per round trip since it
  // last went (the smoothed one; this before any sample), and one connection's
  // resends take at most this many datagram bytes a second, in bursts of at
  // most the second figure (which holds the largest reliable packet). What
  // does not fit waits, and counts against max_packets_in_flight.
  Clock::duration default_round_trip = std::chrono::milliseconds(100);
  size_t resend_bytes_per_second = 64u << 10;
  size_t resend_burst_bytes = 32u << 10;
  // Datagrams read in one poll cycle at most, so that a flood cannot keep the
  // cycle from sending; the rest wait in the socket's buffer for the next one.
  size_t max_datagrams_per_poll = 256;
  // An ordered stream buffers a packet only this many indexes ahead of the
  // expected one: without a bound a peer could make us hold 32768 per stream.
  size_t ordered_window = 1024;
  // Out-of-order and partly reassembled packets held for later, charged at
  // their payload plus `buffered_entry_overhead` each: per established
  // connection, per connection not yet established, and across all of them.
  size_t connection_buffer_bytes = 4u << 20;
  size_t unestablished_buffer_bytes = 64u << 10;
  size_t total_buffer_bytes = 16u << 20;
  size_t buffered_entry_overhead = 64;
};

}  // namespace zk
