/*
 * Turns uneven snapshot arrivals into an even tick to draw at, and gives the state of the others
 * at that tick. The clock takes the smallest offset between arrival time and tick time as its
 * base; later arrivals only add to the jitter, and with it to the delay. The buffer keeps states
 * in ascending tick order without duplicates, which its binary searches and the division in
 * sample() rely on. Blending and carrying on both work on the quantized field values, so the
 * registry's layout decides how each field wraps, clamps and moves.
 */
#include "arena_client/interpolation.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zk {

namespace {

// How quickly the smoothed figures follow what arrives: about twenty snapshots.
constexpr double smoothing = 0.05;
// The quickest trip is looked for over two windows of this length, so that a
// route that became slower is followed within twice this.
constexpr double window_seconds = 2.0;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

void SnapshotClock::on_snapshot(uint32_t tick, Instant arrived) {
  if (!started_) {
    started_ = true;
    origin_ = arrived;
    newest_tick_ = tick;
    // With times counted from this arrival, the offset is just minus the tick's own time: tick 600
    // at 60 a second gives -10 s, and server_tick() at this instant gives (0 + 10) * 60 = 600.
    base_ = window_min_ = previous_min_ = -double(tick) * tick_seconds_;
    window_started_ = 0.0;
    delay_ = 2.0 * interval_;
    return;
  }
  const double t = seconds(arrived - origin_);
  const double offset = t - double(tick) * tick_seconds_;
  // The window rolls only when a snapshot comes, and the old minimum counts for one window more,
  // so base_ does not rest on the few arrivals of a fresh window alone.
  if (t - window_started_ >= window_seconds) {
    previous_min_ = window_min_;
    window_min_ = offset;
    window_started_ = t;
  } else {
    window_min_ = std::min(window_min_, offset);
  }
  base_ = std::min(window_min_, previous_min_);
  jitter_ += smoothing * (std::max(0.0, offset - base_) - jitter_);
  // Late and duplicate ticks are left out of the spacing. Ticks 600, 602, 606 give gaps of 2 and
  // 4: the first sets the interval to 2 ticks, the second leaves it.
  if (tick > newest_tick_) {
    const uint32_t gap = tick - newest_tick_;
    if (spacing_ticks_ == 0 || gap < spacing_ticks_) {
      spacing_ticks_ = gap;
      interval_ = double(gap) * tick_seconds_;
    }
    newest_tick_ = tick;
  }
  // Not smoothed itself: the jitter is, and the interval only ever shrinks,
  // once, to the server's rate; a drawing delay that drops then lets others
  // catch up at once instead of a second later.
  delay_ = 2.0 * interval_ + jitter_;
}

double SnapshotClock::server_tick(Instant now) const {
  if (!started_) return 0.0;
  return (seconds(now - origin_) - base_) / tick_seconds_;
}

double SnapshotClock::render_tick(Instant now) {
  const double tick = server_tick(now) - delay_ / tick_seconds_;
  // A lower base found later raises the server's tick, while a higher base or a longer delay
  // lowers it; the maximum holds the picture still in the second case instead of running it
  // backwards.
  last_render_ = std::max(last_render_, tick);
  return last_render_;
}

void InterpolationBuffer::push(SnapshotState state) {
  if (!states_.empty() && state.tick <= states_.back().tick) {
    // Late: goes in its place when it is inside what is held and new.
    if (state.tick < states_.front().tick) return;
    auto at = std::lower_bound(states_.begin(), states_.end(), state.tick,
                               [](const SnapshotState& s, uint32_t t) { return s.tick < t; });
    // The first copy of a tick stays. Two states of one tick would leave sample() a span of zero
    // to divide by.
    if (at != states_.end() && at->tick == state.tick) return;
    states_.insert(at, std::move(state));
  } else {
    states_.push_back(std::move(state));
  }
  while (states_.size() > capacity) states_.pop_front();
}

const SnapshotState* InterpolationBuffer::held(uint32_t tick) const {
  auto at = std::lower_bound(states_.begin(), states_.end(), tick,
                             [](const SnapshotState& s, uint32_t t) { return s.tick < t; });
  return at != states_.end() && at->tick == tick ? &*at : nullptr;
}

namespace {

EntityState blend(const ReplicationRegistry& registry, const EntityState& a, const EntityState& b, double alpha) {
  // Fields of different kinds or counts do not pair up, so the later state is shown as it is.
  if (a.kind != b.kind || a.field_count != b.field_count) return b;
  const KindLayout* kind = registry.kind(b.kind);
  EntityState out = b;
  for (uint8_t i = 0; i < b.field_count; ++i) {
    const Quantizer* q = kind && i < kind->fields.size() ? &kind->fields[i].quantizer : nullptr;
    int64_t d = int64_t(b.values[i]) - a.values[i];
    if (q && q->wraps) {
      const int64_t m = q->modulus();
      // The difference is brought into 0..m-1, then past half a turn it goes the other way. With a
      // modulus of 360, from 350 to 10: -340 becomes 20, and halfway is 350 + 10 = 360, which
      // wrap() brings into range.
      d = ((d % m) + m) % m;
      if (d > m / 2) d -= m;
      out.values[i] = q->wrap(a.values[i] + std::llround(alpha * double(d)));
    } else {
      out.values[i] = int32_t(a.values[i] + std::llround(alpha * double(d)));
    }
  }
  return out;
}

EntityState carry_on(const ReplicationRegistry& registry, const EntityState& e, double ticks) {
  const KindLayout* kind = registry.kind(e.kind);
  if (!kind) return e;
  EntityState out = e;
  for (uint8_t i = 0; i < e.field_count && i < kind->fields.size(); ++i) {
    const FieldLayout& f = kind->fields[i];
    // A field without a predictor, or whose predictor the entity does not carry, keeps its last
    // value.
    if (f.predictor < 0 || size_t(f.predictor) >= e.field_count) continue;
    // The predictor is read from `e`, not `out`, so the order of the fields does not matter. A
    // predictor of 120 with a rate of 1/2, over 15 ticks at 60 a second, moves the field by 120 *
    // 15 / (2 * 60) = 15 steps.
    const double steps =
        double(e.values[size_t(f.predictor)]) * ticks * f.rate_num / (double(f.rate_den) * registry.tick_rate());
    const int64_t v = int64_t(e.values[i]) + std::llround(steps);
    out.values[i] =
        f.quantizer.wraps ? f.quantizer.wrap(v) : int32_t(std::clamp<int64_t>(v, f.quantizer.min, f.quantizer.max));
  }
  return out;
}

}  // namespace

SnapshotState InterpolationBuffer::sample(double tick, const std::function<bool(uint32_t)>& skip) const {
  if (states_.empty()) return {};
  auto skipped = [&](const EntityState& e) { return skip && skip(e.net_id); };
  auto held = [&](const SnapshotState& s) {
    SnapshotState out{s.tick, {}};
    out.entities.reserve(s.entities.size());
    for (const EntityState& e : s.entities)
      if (!skipped(e)) out.entities.push_back(e);
    return out;
  };
  auto upper = std::upper_bound(states_.begin(), states_.end(), tick,
                                [](double t, const SnapshotState& s) { return t < double(s.tick); });
  // No state is at or before the tick, so there is nothing to blend from.
  if (upper == states_.begin()) return held(states_.front());
  if (upper == states_.end()) {
    const SnapshotState& newest = states_.back();
    // A tick equal to the newest ends up here too, with nothing to carry on. At 60 ticks a second
    // the cap is 0.25 * 60 = 15 ticks.
    const double ahead = std::min(tick - double(newest.tick), max_extrapolation * registry_->tick_rate());
    if (ahead <= 0.0) return held(newest);
    SnapshotState out{newest.tick, {}};
    out.entities.reserve(newest.entities.size());
    for (const EntityState& e : newest.entities)
      if (!skipped(e)) out.entities.push_back(carry_on(*registry_, e, ahead));
    return out;
  }
  const SnapshotState& b = *upper;
  const SnapshotState& a = *(upper - 1);
  // Between ticks 100 and 104, a tick of 101 gives 0.25. `a` is at or before the tick and `b`
  // strictly after it, so this stays below 1.
  const double alpha = (tick - double(a.tick)) / double(b.tick - a.tick);
  SnapshotState out{a.tick, {}};
  out.entities.reserve(std::max(a.entities.size(), b.entities.size()));
  // Both sorted by net id: one merge.
  auto ia = a.entities.begin();
  auto ib = b.entities.begin();
  while (ia != a.entities.end() || ib != b.entities.end()) {
    if (ib == b.entities.end() || (ia != a.entities.end() && ia->net_id < ib->net_id)) {
      if (!skipped(*ia)) out.entities.push_back(*ia);
      ++ia;
    } else if (ia == a.entities.end() || ib->net_id < ia->net_id) {
      // Only in the later state: shown at that state's values for the whole span, as there is no
      // earlier place to blend from.
      if (!skipped(*ib)) out.entities.push_back(*ib);
      ++ib;
    } else {
      if (!skipped(*ib)) out.entities.push_back(blend(*registry_, *ia, *ib, alpha));
      ++ia, ++ib;
    }
  }
  return out;
}

}  // namespace zk
