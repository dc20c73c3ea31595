// SnapshotSender: choose what fits, write it, remember what the client will hold.
//
// The work per body is in what differs: the frame's transition from the
// baseline's frame (shared by every sender with that baseline) names what the
// prediction misses, the baseline's overrides what the client holds apart from
// its frame; every other entity the client holds exactly as `now` has it.
#include "base/fatal.h"
#include "replication/detail/bytes.h"
#include "replication/detail/delta.h"
#include "replication/snapshot_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zk {

using replication_detail::ByteWriter;

namespace {

// log2(x) for x ≥ 1 within 0.01, increasing and continuous: the exponent,
// then a parabola through the octave's ends for the mantissa. Ranking needs
// the order, not the last digit, and std::log2 per candidate was a tenth of
// the encoder.
float rough_log2(double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const int exponent = int((bits >> 52) & 0x7ff) - 1023;
  const double t = std::bit_cast<double>((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull) - 1.0;
  return float(exponent + t * (4.0 / 3.0 - t / 3.0));
}

// Kind (when new), field mask and residuals against what the client expects
// (the fields of its baseline entity as predicted; null: a new entity, from
// zeros): a record after its id word.
void write_record(ByteWriter& w, const KindLayout& kind, const EntityState& now, const int32_t* expected) {
  if (!expected) w.u16(now.kind);
  int32_t residuals[max_replicated_fields] = {};
  uint32_t mask = 0;
  for (size_t i = 0; i < kind.fields.size(); ++i) {
    residuals[i] = replication_detail::residual(kind.fields[i].quantizer, expected ? expected[i] : 0, now.values[i]);
    if (residuals[i] != 0) mask |= 1u << i;
  }
  for (size_t b = 0; b < replication_detail::mask_bytes(kind); ++b) w.u8(uint8_t(mask >> (8 * b)));
  for (size_t i = 0; i < kind.fields.size(); ++i)
    if (mask & (1u << i)) w.svarint(residuals[i]);
}

uint32_t id_word(uint32_t gap, bool is_new) { return gap << 1 | (is_new ? replication_detail::new_entity_flag : 0); }

}  // namespace

std::vector<uint8_t> SnapshotSender::encode(const SnapshotState& now, std::optional<uint32_t> acked_sequence,
                                            size_t budget_bytes, glm::vec2 viewer) {
  return encode(std::make_shared<const SnapshotFrame>(*registry_, now), acked_sequence, budget_bytes, viewer);
}

std::vector<uint8_t> SnapshotSender::encode(std::shared_ptr<const SnapshotFrame> now,
                                            std::optional<uint32_t> acked_sequence, size_t budget_bytes,
                                            glm::vec2 viewer) {
  // The server's own constants, never a peer's doing.
  ZK_ASSERT(budget_bytes >= snapshot_header_size, "a snapshot budget of {} bytes cannot hold the header", budget_bytes);
  ZK_ASSERT(now && &now->registry() == registry_, "a snapshot frame of another registry");
  // A place that is no number would rank every entity alike, as no number.
  if (!std::isfinite(viewer.x) || !std::isfinite(viewer.y)) viewer = glm::vec2(0.0f);
  const uint32_t sequence = ++sequence_;
  const Held* base = acked_sequence ? held(*acked_sequence) : nullptr;
  // Acks only go up: what is older than this one is no baseline any more.
  if (base)
    while (sent_.front().sequence < *acked_sequence) sent_.pop_front();
  last_baseline_ = base ? acked_sequence : std::nullopt;
  const uint8_t back = base ? uint8_t(sequence - *acked_sequence) : 0;
  last_unsendable_ = now->unsendable();
  const std::shared_ptr<const FrameTransition> t = now->transition_from(base ? base->frame.get() : nullptr);

  gather(base, *now, *t, viewer);
  // Removals first (a byte or two each), then records by priority while they fit.
  used_ = snapshot_header_size;
  removals_sent_ = 0;
  for (const EntityState& gone : removals_) {
    const size_t n = ByteWriter::varint_size(gone.net_id);
    if (used_ + n > budget_bytes) break;
    used_ += n;
    ++removals_sent_;
  }
  // The client never holds more than max_replicated_entities: what it holds
  // after the removals, and room for that many new ones (every state the
  // sender remembers keeps to the limit).
  const size_t kept = (base ? base->count : 0) - removals_sent_;
  choose(*now, budget_bytes, kept < max_replicated_entities ? max_replicated_entities - kept : 0);
  std::vector<uint8_t> body = write_body(*now, sequence, back);
  // Each record's size above is the most it takes here.
  ZK_ASSERT(body.size() <= budget_bytes, "snapshot body of {} bytes over its budget of {}", body.size(), budget_bytes);
  remember(std::move(now), sequence);
  return body;
}

void SnapshotSender::gather(const Held* base, const SnapshotFrame& now, const FrameTransition& t, glm::vec2 viewer) {
  static const Held nothing;
  static const std::vector<EntityState> no_entities;
  const Held& b = base ? *base : nothing;
  const std::vector<EntityState>& from = b.frame ? b.frame->entities() : no_entities;
  const std::vector<EntityState>& ents = now.entities();
  const uint32_t rate = registry_->tick_rate();
  auto predict = [&](EntityState& e) {
    replication_detail::predict_in_place(*registry_->kind(e.kind), e, t.ticks, rate);
  };
  candidates_.clear();
  expected_.clear();
  removals_.clear();
  scratch_.clear();

  // What the client holds that the world no longer has, ids ascending.
  size_t o = 0;
  for (uint32_t j : t.gone) {
    for (; o < b.overrides.size() && b.overrides[o].index < j; ++o) {
    }
    const bool overridden = o < b.overrides.size() && b.overrides[o].index == j;
    if (overridden && b.overrides[o].at == absent) continue;
    removals_.push_back(overridden ? override_value(b, b.overrides[o], from[j].net_id) : from[j]);
    predict(removals_.back());
  }
  bool extra_gone = false;
  for (const EntityState& x : b.extras) {
    auto at = std::lower_bound(ents.begin(), ents.end(), x.net_id,
                               [](const EntityState& e, uint32_t id) { return e.net_id < id; });
    if (at != ents.end() && at->net_id == x.net_id) continue;  // back in the world: among t.added
    removals_.push_back(x);
    predict(removals_.back());
    extra_gone = true;
  }
  if (extra_gone)
    std::sort(removals_.begin(), removals_.end(),
              [](const EntityState& a, const EntityState& c) { return a.net_id < c.net_id; });

  // Candidates, ascending index in `now` (so ascending id): the baseline's
  // overrides, what the prediction from its frame misses, and what its frame
  // lacks. An entity in none of them the client holds exactly.
  size_t w = 0;
  auto consider = [&](uint32_t i, uint32_t held, bool adds) {
    const EntityState& e = ents[i];
    Candidate c;
    c.now_index = i;
    c.held = held;
    c.adds = adds;
    if (held != nothing_held) {
      const uint32_t head = uint32_t(expected_[held]);
      const int32_t* h = expected_.data() + held + 1;
      if (uint16_t(head) != e.kind || uint8_t(head >> 16) != e.field_count) {
        c.replaced = true;
      } else if (std::equal(h, h + e.field_count, e.values.begin())) {  // left out, it becomes what it is
        expected_.resize(held);
        return;
      }
    }
    for (; w < waited_.size() && waited_[w].first < e.net_id; ++w) {
    }
    const uint32_t waited = w < waited_.size() && waited_[w].first == e.net_id ? waited_[w].second : 0;
    const bool delta = held != nothing_held && !c.replaced;
    float change = 64.0f;  // a new entity: everything changed
    if (delta) {
      const int32_t* h = expected_.data() + held + 1;
      uint64_t steps = 0;
      for (size_t k = 0; k < e.field_count; ++k) {
        const int64_t d = int64_t(e.values[k]) - int64_t(h[k]);
        steps += uint64_t(d < 0 ? -d : d);
      }
      change = 1.0f + rough_log2(1.0 + double(steps));
    }
    const SnapshotFrame::Prepared& p = now.prepared(i);
    float distance = 0.0f;
    if (p.placed) {
      const float dx = p.at.x - viewer.x, dy = p.at.y - viewer.y;
      distance = std::sqrt(dx * dx + dy * dy);
    }
    c.priority = change / (1.0f + distance / 512.0f) * (1.0f + float(waited));
    c.least = uint16_t(p.least + (delta ? 0 : 2));
    candidates_.push_back(c);
  };
  // What the client holds of an entity, kind and fields, moved on to `now`
  // (or, `moved`, already so).
  auto hold = [&](uint16_t kind, uint8_t count, const int32_t* fields, bool moved) {
    const uint32_t at = uint32_t(expected_.size());
    expected_.resize(at + 1 + count);
    expected_[at] = int32_t(uint32_t(kind) | uint32_t(count) << 16);
    if (moved) std::copy_n(fields, count, expected_.data() + at + 1);
    else replication_detail::predict_values(*registry_->kind(kind), fields, expected_.data() + at + 1, t.ticks, rate);
    return at;
  };
  o = 0;
  size_t m = 0, a = 0, x = 0;
  constexpr uint32_t past = UINT32_MAX;
  for (;;) {
    for (; o < b.overrides.size() && t.now_of[b.overrides[o].index] < 0; ++o) {
    }
    const uint32_t io = o < b.overrides.size() ? uint32_t(t.now_of[b.overrides[o].index]) : past;
    const uint32_t im = m < t.missed.size() ? t.missed[m].now : past;
    const uint32_t ia = a < t.added.size() ? t.added[a] : past;
    const uint32_t i = std::min({io, im, ia});
    if (i == past) break;
    if (i == io) {
      const Override& ov = b.overrides[o++];
      if (im == i) ++m;  // what the client holds is the override, not the frame
      if (ov.at == absent) {
        consider(i, nothing_held, true);
      } else {
        const uint32_t head = uint32_t(b.values[ov.at]);
        consider(i, hold(uint16_t(head), uint8_t(head >> 16), b.values.data() + ov.at + 1, false), false);
      }
    } else if (i == im) {
      const FrameTransition::Missed& miss = t.missed[m++];
      const EntityState& p = miss.predicted;
      consider(i, hold(p.kind, p.field_count, p.values.data(), true), false);
    } else {
      ++a;
      for (; x < b.extras.size() && b.extras[x].net_id < ents[i].net_id; ++x) {
      }
      const bool held_extra = x < b.extras.size() && b.extras[x].net_id == ents[i].net_id;
      const EntityState* extra = held_extra ? &b.extras[x] : nullptr;
      consider(i, extra ? hold(extra->kind, extra->field_count, extra->values.data(), false) : nothing_held,
               !held_extra);
    }
  }
}

void SnapshotSender::choose(const SnapshotFrame& now, size_t budget_bytes, size_t room) {
  size_t smallest = SIZE_MAX;  // bytes of the smallest candidate, at the least
  for (const Candidate& c : candidates_) smallest = std::min<size_t>(smallest, c.least);
  auto measure = [&](Candidate& c, const EntityState& e) {
    ByteWriter scratch_writer(scratch_);
    c.offset = uint32_t(scratch_.size());
    const bool delta = c.held != nothing_held && !c.replaced;
    write_record(scratch_writer, *registry_->kind(e.kind), e, delta ? expected_.data() + c.held + 1 : nullptr);
    c.length = uint32_t(scratch_.size() - c.offset);
    c.size = uint32_t(c.length + ByteWriter::varint_size(id_word(e.net_id, true)));
  };
  // Highest priority first, the earlier entity first among equals. Most
  // snapshots fill the budget with the first few hundred: those are put in
  // order a stretch at a time rather than all of them, the first stretch as
  // many as could fit.
  // One integer a candidate: a priority's bits (a positive float's order)
  // above its complemented index, so that one compare ranks both ways.
  auto before = [](uint64_t a, uint64_t b) { return a > b; };
  order_.clear();
  for (uint32_t i = 0; i < candidates_.size(); ++i)
    order_.push_back(uint64_t(std::bit_cast<uint32_t>(candidates_[i].priority)) << 32 | (UINT32_MAX - i));
  auto index_of = [](uint64_t r) { return UINT32_MAX - uint32_t(r); };
  // What can no longer be chosen (too large for the room left, or new while
  // the client is full) never can later: it leaves the ranking unranked.
  auto may_fit = [&](uint64_t r) {
    const Candidate& c = candidates_[index_of(r)];
    return used_ + c.least <= budget_bytes && !(c.adds && room == 0);
  };
  // A record of a moving entity takes about 8 bytes: the first stretch is what
  // the budget holds of those.
  const size_t first_stretch = (budget_bytes - std::min(budget_bytes, used_)) / 8;
  // Once the body is all but full, most of what is measured no longer fits:
  // after this many such in a row, the rest waits too.
  constexpr size_t misfits_to_stop = 32;
  size_t misfits = 0;
  size_t ordered = 0;
  for (size_t k = 0; k < order_.size() && used_ + smallest <= budget_bytes && misfits < misfits_to_stop; ++k) {
    if (k == ordered) {
      order_.erase(std::partition(order_.begin() + std::ptrdiff_t(k), order_.end(), may_fit), order_.end());
      if (k == order_.size()) break;
      ordered = k + std::min(order_.size() - k, std::max<size_t>({16, k, k == 0 ? first_stretch : 0}));
      if (ordered < order_.size())
        std::nth_element(order_.begin() + std::ptrdiff_t(k), order_.begin() + std::ptrdiff_t(ordered), order_.end(),
                         before);
      std::sort(order_.begin() + std::ptrdiff_t(k), order_.begin() + std::ptrdiff_t(ordered), before);
    }
    Candidate& c = candidates_[index_of(order_[k])];
    if (used_ + c.least > budget_bytes || (c.adds && room == 0)) continue;
    const EntityState& e = now.entities()[c.now_index];
    measure(c, e);
    if (used_ + c.size > budget_bytes) {
      ++misfits;
      continue;
    }
    misfits = 0;
    used_ += c.size;
    c.chosen = true;
    if (c.adds) --room;
  }
}

}  // namespace zk
