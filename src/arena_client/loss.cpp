#include "arena_client/loss.h"

namespace zk {

namespace {

// Of `gap` missing between two that came, those the network lost. After a
// header-only snapshot the server leaves out three more while nothing
// changes, then sends the fourth: every fourth missing was lost. After one
// with changes the next quiet one is sent: the first missing, then every
// fourth, when a quiet one came next; when changes came on both sides, all of
// them (the server leaves out none while things move). Where a change and a
// quiet run meet inside the gap, this is the least that was lost.
uint32_t lost_in_gap(uint32_t gap, bool after_quiet, bool now_quiet) {
  if (after_quiet) return gap / 4;
  return now_quiet ? (gap + 3) / 4 : gap;
}

}  // namespace

SnapshotLoss::Span& SnapshotLoss::span(Instant now) {
  if (spans_.empty() || now - spans_.back().at >= std::chrono::seconds(1)) spans_.push_back({now, 0, 0});
  while (spans_.size() > 1 && now - spans_.front().at > window) spans_.pop_front();
  return spans_.back();
}

void SnapshotLoss::on_snapshot(uint32_t sequence, bool quiet, Instant now) {
  if (sequence == 0) return;
  Span& s = span(now);
  if (newest_ == 0 || sequence > newest_) {
    const uint32_t gap = newest_ == 0 ? 0 : sequence - newest_ - 1;
    // Forgotten as the newest moves on: what was not seen in the gap is clear.
    const uint32_t clear = std::min<uint32_t>(gap + 1, uint32_t(seen_.size()));
    for (uint32_t i = 0; i < clear; ++i) seen_.reset((sequence - i) % seen_.size());
    if (newest_ != 0) {
      // A gap longer than a counter would hold is a restart, not a loss.
      const uint32_t lost = gap < (1u << 16) ? lost_in_gap(gap, newest_quiet_, quiet) : 0;
      s.lost += lost;
      lost_ += lost;
    }
    newest_ = sequence;
    newest_quiet_ = quiet;
  } else {
    // Older: a duplicate, or one that came late (counted lost when its gap was).
    if (newest_ - sequence >= seen_.size() || seen_.test(sequence % seen_.size())) return;
    for (auto it = spans_.rbegin(); it != spans_.rend(); ++it)
      if (it->lost > 0) {
        --it->lost;
        --lost_;
        break;
      }
  }
  seen_.set(sequence % seen_.size());
  ++s.received;
  ++received_;
}

double SnapshotLoss::percent(Instant now) {
  while (spans_.size() > 1 && now - spans_.front().at > window) spans_.pop_front();
  uint64_t received = 0, lost = 0;
  for (const Span& s : spans_) {
    received += s.received;
    lost += s.lost;
  }
  return received + lost == 0 ? 0.0 : 100.0 * double(lost) / double(received + lost);
}

void InputLoss::on_scores(uint32_t inputs_applied, uint32_t inputs_missing, Instant now) {
  const Delta totals{now, inputs_applied, inputs_missing};
  // Counters that go back are another join's (or a server restarted): a new start.
  if (last_ && inputs_applied >= last_->applied && inputs_missing >= last_->missing &&
      inputs_missing - last_->missing <= inputs_applied - last_->applied)
    deltas_.push_back({now, inputs_applied - last_->applied, inputs_missing - last_->missing});
  last_ = totals;
  while (!deltas_.empty() && now - deltas_.front().at > window) deltas_.pop_front();
}

std::optional<double> InputLoss::percent(Instant now) {
  while (!deltas_.empty() && now - deltas_.front().at > window) deltas_.pop_front();
  // Scores come about once a second: three without one and the figure is stale.
  if (deltas_.empty() || now - deltas_.back().at > std::chrono::seconds(3)) return std::nullopt;
  uint64_t applied = 0, missing = 0;
  for (const Delta& d : deltas_) {
    applied += d.applied;
    missing += d.missing;
  }
  return applied == 0 ? 0.0 : 100.0 * double(missing) / double(applied);
}

}  // namespace zk
