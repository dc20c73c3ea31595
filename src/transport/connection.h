// The state of one connection (one per remote address): liveness, the
// reliability bookkeeping, streams and fragment reassembly.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "transport/address.h"
#include "transport/fragments.h"
#include "transport/received_window.h"
#include "transport/sent_packets.h"
#include "transport/settings.h"

namespace zk {

struct SequencedStream {
  uint16_t newest_in = 0;
  uint16_t next_out = 0;
};

struct OrderedStream {
  uint16_t expected_in = 0;
  uint16_t next_out = 0;
  std::map<uint16_t, std::vector<uint8_t>> buffered;  // out-of-order payloads by index
};

// A reliable packet the game handed over that waits for room in the window.
struct QueuedReliable {
  Ordering ordering;
  std::vector<uint8_t> payload;
};

// What one connection has measured; counters only grow, rates are the reader's.
struct ConnectionStats {
  bool has_rtt = false;        // no first transmission acknowledged yet
  Clock::duration srtt{};      // smoothed round-trip time (RFC 6298)
  Clock::duration rttvar{};    // its mean deviation
  uint64_t reliable_sent = 0;  // reliable packets put on the wire, resends included
  uint64_t resent = 0;         // of those, resends of packets declared lost
  uint64_t datagrams_sent = 0;
  uint64_t datagrams_received = 0;
  uint64_t bytes_sent = 0;
  uint64_t bytes_received = 0;
  uint64_t forged_acks = 0;  // acknowledgement headers naming packets never sent, ignored
  size_t in_flight = 0;      // reliable packets sent and not acknowledged (lost ones waiting included)

  // One round-trip sample: the first sets srtt = r and rttvar = r / 2, later
  // ones move them by 1/8 and 1/4 of the difference, as TCP does.
  void add_rtt_sample(Clock::duration r) {
    if (!has_rtt) {
      srtt = r;
      rttvar = r / 2;
      has_rtt = true;
      return;
    }
    const Clock::duration diff = srtt > r ? srtt - r : r - srtt;
    rttvar = (3 * rttvar + diff) / 4;
    srtt = (7 * srtt + r) / 8;
  }
};

struct Connection {
  SocketAddress remote;
  Instant last_heard{};
  Instant last_sent{};
  bool has_sent = false;
  bool has_received = false;

  uint16_t local_sequence = 0;
  uint16_t newest_acked = 65535;
  bool sequence_wrapped = false;  // every sequence number has been sent once
  bool acked_any = false;         // until the peer acknowledges something, nothing counts as lost
  // The lost set changes only when the newest acknowledgement moves or a packet
  // is remembered, so the per-cycle scan of the sent ring is skipped otherwise.
  bool loss_scan_due = false;
  ReceivedWindow received;
  SentPackets sent;
  std::deque<QueuedReliable> queued;  // waiting for the reliable window
  // Declared lost, oldest first, waiting for a round trip since they went and
  // for room in the resend budget (bytes; below 0 until first used: full).
  std::deque<SentPacket> lost;
  double resend_tokens = -1;
  Instant resend_refilled{};

  std::array<SequencedStream, 256> sequenced{};
  std::unordered_map<uint8_t, OrderedStream> ordered;
  std::unique_ptr<FragmentWindow> fragments;  // made on the first fragment
  // What the ordered streams and the fragment window hold, as charged against
  // the transport's buffer limits (payload plus bookkeeping).
  size_t buffered_bytes = 0;
  ConnectionStats stats;

  bool established() const { return has_sent && has_received; }
  size_t in_flight() const { return sent.size() + lost.size(); }
};

}  // namespace zk
