// The check of a peer's acknowledgement header against what this end sent: a
// peer may claim to have received only sequence numbers we sent.
//
// Sent are the numbers up to the newest one sent and, since a connection's
// numbers start at 0 and go up, until they wrap only those below the next one.
// An acknowledged sequence that would move our newest acknowledgement but is
// newer than the newest we sent, or comes before anything was sent, is forged
// (a peer would have every packet in flight declared lost and resent): the
// whole header is ignored, its bits count from a number we never sent. Bits
// naming numbers never sent are dropped. The honest "nothing received" (65535
// from a fresh peer, no bits) moves nothing and is no forgery.
#pragma once

#include <cstdint>

#include "transport/wire.h"

namespace zk {

struct AckVerdict {
  bool use_ack = false;  // the acknowledged sequence names a packet we sent
  bool moves = false;    // ... and is newer than the newest acknowledged so far
  uint32_t bits = 0;     // the bits that name packets we sent
  bool forged = false;   // something in the header named a packet never sent
};

inline AckVerdict check_ack(uint16_t next_sequence, bool wrapped, uint16_t newest_acked, const wire::AckHeader& ack) {
  AckVerdict v;
  const bool sent_any = wrapped || next_sequence != 0;
  const bool sent = sent_any && !wire::newer(ack.ack, uint16_t(next_sequence - 1)) &&
                    (wrapped || ack.ack < next_sequence);
  if (!sent) {
    v.forged = wire::newer(ack.ack, newest_acked) || ack.bits != 0;
    return v;
  }
  v.use_ack = true;
  v.moves = wire::newer(ack.ack, newest_acked);
  // Bit k names ack - 1 - k: below 0 until the numbers wrap.
  const uint32_t valid = wrapped || ack.ack >= 32 ? ~uint32_t(0) : (uint32_t(1) << ack.ack) - 1;
  v.bits = ack.bits & valid;
  v.forged = v.bits != ack.bits;
  return v;
}

}  // namespace zk
