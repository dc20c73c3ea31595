/*
 * Rebuilds fragmented packets: add picks the slot of the fragment's sequence number, stores the
 * chunk there, and joins the chunks in index order once the last one is in. Fragments may arrive
 * in any order. A sequence number past the window first goes through advance_to, which empties the
 * slots it passes over. Every chunk leaves through release, which keeps the held counters equal to
 * what the slots contain.
 */
#include "transport/fragments.h"

namespace zk {

void FragmentWindow::release(Entry& e) {
  for (uint8_t i = 0; i < max_index; ++i) {
    if (!(e.flags >> i & 1)) continue;
    --held_chunks_;
    held_bytes_ -= e.chunks[i].size();
    // Swapping with an empty vector gives the storage back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(e.chunks[i]);
  }
  e.flags = 0;
  e.received = 0;
  e.active = false;
}

void FragmentWindow::advance_to(uint16_t s) {
  // With next_ at 10 and s at 12 the distance is 3, so slots 10, 11 and 12 are emptied. From 64
  // on, every slot is stale.
  uint16_t advance = wire::distance(uint16_t(s + 1), next_);
  if (advance >= span) {
    for (Entry& e : slots_) release(e);
  } else {
    for (uint16_t k = 0; k < advance; ++k) release(slots_[uint16_t(next_ + k) % span]);
  }
  next_ = uint16_t(s + 1);
}

FragmentWindow::Result FragmentWindow::add(const wire::FragmentHeader& h, const std::optional<wire::AckHeader>& ack,
                                           std::span<const uint8_t> chunk, size_t max_fragments,
                                           std::vector<uint8_t>& out) {
  const uint16_t s = h.sequence;
  if (wire::older(s, uint16_t(next_ - span))) return fail("fragment of a packet older than the reassembly window");
  // A count of 0 or above the limit could never complete (or would complete
  // with chunks missing), so it cannot start an entry.
  if (h.count == 0 || h.count > max_fragments || h.count > max_index) return fail("invalid fragment count");
  if (wire::newer(uint16_t(s + 1), next_)) advance_to(s);

  Entry& e = slots_[s % span];
  if (!e.active || e.sequence != s) {
    release(e);
    e.active = true;
    e.sequence = s;
    e.count = h.count;
    e.ack.reset();
  }
  // The checks from here on come before any change to flags, chunks or counters, so a refused
  // fragment leaves those already collected intact.
  if (h.count != e.count) return fail("fragment count differs from the packet's");
  if (h.index >= max_index) return fail("fragment index out of range");
  // Beyond the count a fragment would stand in for a missing one and the
  // packet would be reassembled with a hole in it.
  if (h.index >= e.count) return fail("fragment index beyond the fragment count");
  if (e.flags >> h.index & 1) return fail("fragment received twice");
  if (ack && e.ack) return fail("acknowledgement header received twice");

  e.flags = uint16_t(e.flags | 1u << h.index);
  ++e.received;
  e.chunks[h.index].assign(chunk.begin(), chunk.end());
  ++held_chunks_;
  held_bytes_ += chunk.size();
  if (ack) e.ack = ack;
  if (e.received != e.count) return {};

  const std::optional<wire::AckHeader> complete_ack = e.ack;
  if (complete_ack) {
    out.clear();
    for (uint8_t i = 0; i < e.count; ++i) out.insert(out.end(), e.chunks[i].begin(), e.chunks[i].end());
  }
  // The slot is emptied whether or not the header came; without it the packet is dropped and out
  // is left untouched.
  release(e);
  if (!complete_ack) return fail("reassembled packet has no acknowledgement header");
  return {Result::Status::complete, nullptr, *complete_ack};
}

}  // namespace zk
