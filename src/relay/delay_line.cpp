/*
 * Orders datagrams by departure time with two heaps, one for those with a time to leave and one
 * for hold deadlines, plus a list of held datagrams per flow. schedule() puts a datagram into the
 * line or its flow's held list. take_due() pops the line and, through release(), moves held
 * datagrams into it once they are overtaken or their deadline passes.
 */
#include "relay/delay_line.h"

#include <algorithm>

namespace zk {
namespace {

// std heaps are max-heaps: "later" compares as smaller to keep the earliest on top.
constexpr auto leaves_later = [](const auto& a, const auto& b) {
  if (a.due != b.due) return a.due > b.due;
  return a.order > b.order;
};
constexpr auto expires_later = [](const auto& a, const auto& b) { return a.at > b.at; };

}  // namespace

void DelayLine::push(Instant due, uint64_t flow, uint64_t seq, bool was_held, std::vector<uint8_t> bytes) {
  heap_.push_back(Entry{due, next_order_++, flow, seq, was_held, std::move(bytes)});
  std::push_heap(heap_.begin(), heap_.end(), leaves_later);
}

void DelayLine::schedule(uint64_t flow, Instant arrival, const Decision& decision, Clock::duration hold,
                         std::span<const uint8_t> bytes) {
  if (decision.lost) return;
  Flow& f = flows_[flow];
  const uint64_t seq = f.next_seq++;
  // If the previous datagram leaves at 100 ms and this one would at 60 + 30 = 90, it also gets
  // 100, and the queue order then keeps it second.
  const Instant due = std::max(arrival + decision.delay, f.last_due);
  const int copies = decision.duplicated ? 2 : 1;
  for (int i = 0; i < copies; ++i) {
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    if (decision.reordered) {
      f.held.push_back(Held{seq, due, due + hold, std::move(copy)});
      ++held_count_;
      // Both copies of a duplicate share one seq, so a single deadline releases the pair.
      if (i == 0) {
        deadlines_.push_back(Deadline{due + hold, flow, seq});
        std::push_heap(deadlines_.begin(), deadlines_.end(), expires_later);
      }
    } else {
      push(due, flow, seq, false, std::move(copy));
    }
  }
  // A held datagram must not advance last_due, or later ones would be made to wait for its time.
  if (!decision.reordered) f.last_due = due;
}

template <typename Pick>
void DelayLine::release(uint64_t flow, Instant at, Pick pick) {
  const auto it = flows_.find(flow);
  // A forgotten flow can still have entries in the line or a deadline, and these end here.
  if (it == flows_.end()) return;
  auto& held = it->second.held;
  // Stable: held datagrams released together leave in their own order.
  auto keep = std::stable_partition(held.begin(), held.end(), [&](const Held& h) { return !pick(h); });
  for (auto h = keep; h != held.end(); ++h) push(std::max(h->ready, at), flow, h->seq, true, std::move(h->bytes));
  held_count_ -= size_t(held.end() - keep);
  held.erase(keep, held.end());
}

void DelayLine::take_due(Instant now, std::vector<Departure>& out) {
  for (;;) {
    // Expired holds enter the line before anything is popped, so they take their place by deadline
    // among the datagrams already due, even when one call covers a long gap.
    while (!deadlines_.empty() && deadlines_.front().at <= now) {
      const Deadline d = deadlines_.front();
      std::pop_heap(deadlines_.begin(), deadlines_.end(), expires_later);
      deadlines_.pop_back();
      release(d.flow, d.at, [&](const Held& h) { return h.seq == d.seq; });
    }
    if (heap_.empty() || heap_.front().due > now) return;
    std::pop_heap(heap_.begin(), heap_.end(), leaves_later);
    Entry e = std::move(heap_.back());
    heap_.pop_back();
    out.push_back(Departure{e.flow, std::move(e.bytes)});
    // Leaving, a datagram overtakes every earlier one of its flow still held back.
    if (!e.was_held) release(e.flow, e.due, [&](const Held& h) { return h.seq < e.seq; });
  }
}

std::optional<Instant> DelayLine::next_due() const {
  std::optional<Instant> next;
  if (!heap_.empty()) next = heap_.front().due;
  // A stale deadline can make this earlier than the next real departure; take_due() then only
  // discards it.
  if (!deadlines_.empty() && (!next || deadlines_.front().at < *next)) next = deadlines_.front().at;
  return next;
}

void DelayLine::forget(uint64_t flow) {
  const auto it = flows_.find(flow);
  if (it == flows_.end()) return;
  // The count must fall with the list, or waiting() would report datagrams that no longer exist.
  held_count_ -= it->second.held.size();
  flows_.erase(it);
}

}  // namespace zk
