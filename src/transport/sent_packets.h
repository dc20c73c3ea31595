// Reliable packets sent and not yet acknowledged, by sequence number.
//
// A ring of 1024 slots, indexed by sequence modulo 1024: a connection with
// more than 512 in flight is dropped at the end of the cycle anyway, so the
// ring never needs to hold more, and slot payloads keep their capacity, so a
// warm connection sends without allocating.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "transport/packet.h"
#include "transport/settings.h"
#include "transport/wire.h"

namespace zk {

struct SentPacket {
  bool used = false;
  uint16_t sequence = 0;
  wire::PacketType type = wire::PacketType::normal;
  Ordering ordering;
  std::optional<uint16_t> stream_index;
  std::vector<uint8_t> payload;
  Instant sent_at{};
  bool resend = false;  // Karn's rule: the acknowledgement of a resend says nothing about the round trip
};

class SentPackets {
 public:
  static constexpr size_t slots = 1024;

  void insert(uint16_t seq, wire::PacketType type, const Ordering& ordering, std::optional<uint16_t> stream_index,
              std::span<const uint8_t> payload, Instant sent_at, bool resend) {
    if (ring_.empty()) ring_.resize(slots);
    SentPacket& p = ring_[seq % slots];
    if (count_ == 0) tail_ = seq;
    next_ = uint16_t(seq + 1);
    if (!p.used) ++count_;
    p.used = true;
    p.sequence = seq;
    p.type = type;
    p.ordering = ordering;
    p.stream_index = stream_index;
    p.payload.assign(payload.begin(), payload.end());
    p.sent_at = sent_at;
    p.resend = resend;
  }

  // Forgets an acknowledged packet; the slot (still readable until reused)
  // when it was in flight, else null.
  const SentPacket* forget(uint16_t seq) {
    if (ring_.empty()) return nullptr;
    SentPacket& p = ring_[seq % slots];
    if (!p.used || p.sequence != seq) return nullptr;
    p.used = false;
    --count_;
    return &p;
  }

  bool contains(uint16_t seq) const {
    return !ring_.empty() && ring_[seq % slots].used && ring_[seq % slots].sequence == seq;
  }

  size_t size() const { return count_; }

  // Moves out, oldest first, every packet at least `gap` behind `newest`
  // (and older than it); `out` is reused by the caller to avoid allocations.
  // Sequence numbers are remembered in increasing order, so only the run from
  // the oldest one still in flight up to `newest - gap` is looked at.
  void take_lost(uint16_t newest, uint16_t gap, std::vector<SentPacket>& out) {
    out.clear();
    if (count_ == 0) return;
    while (tail_ != next_ && !contains(tail_)) ++tail_;
    for (uint16_t s = tail_; s != next_ && wire::older(s, newest) && wire::distance(newest, s) >= gap; ++s) {
      SentPacket& p = ring_[s % slots];
      if (!p.used || p.sequence != s) continue;
      out.push_back(std::move(p));
      p = SentPacket{};
      --count_;
    }
  }

 private:
  std::vector<SentPacket> ring_;  // allocated on the first reliable send
  size_t count_ = 0;
  uint16_t tail_ = 0;  // no packet older than this is in flight
  uint16_t next_ = 0;  // one past the newest remembered
};

}  // namespace zk
