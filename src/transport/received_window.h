// The last 33 reliable sequence numbers received on a connection, and the
// acknowledgement fields built from them.
//
// Kept as a bit mask relative to the window's next number rather than a ring
// indexed by sequence modulo 33: 65536 is not a multiple of 33, so such a ring
// puts two live numbers in one slot near the wrap and forgets an
// acknowledgement, which makes the peer resend and deliver twice.
#pragma once

#include <cstdint>

#include "transport/wire.h"

namespace zk {

class ReceivedWindow {
 public:
  static constexpr uint16_t span = 33;

  void record(uint16_t s) {
    if (wire::older(s, uint16_t(next_ - span))) return;
    if (wire::newer(uint16_t(s + 1), next_)) {
      uint16_t advance = wire::distance(uint16_t(s + 1), next_);
      mask_ = advance >= 64 ? 0 : (mask_ << advance) & full;
      next_ = uint16_t(s + 1);
    }
    uint16_t behind = wire::distance(uint16_t(next_ - 1), s);
    if (behind < span) mask_ |= uint64_t(1) << behind;
  }

  bool contains(uint16_t s) const {
    uint16_t behind = wire::distance(uint16_t(next_ - 1), s);
    return behind < span && (mask_ >> behind & 1);
  }

  // The acknowledged sequence: starts at 65535 when nothing has arrived.
  uint16_t newest() const { return uint16_t(next_ - 1); }
  // Bit k: received newest - 1 - k.
  uint32_t ack_bits() const { return uint32_t(mask_ >> 1); }

 private:
  static constexpr uint64_t full = (uint64_t(1) << span) - 1;
  uint16_t next_ = 0;
  uint64_t mask_ = 0;  // bit j: newest - j was received
};

}  // namespace zk
