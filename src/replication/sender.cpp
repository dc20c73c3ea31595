// SnapshotSender: choose what fits, write it, remember what the client will hold.
#include "base/fatal.h"
#include "replication/detail/bytes.h"
#include "replication/detail/delta.h"
#include "replication/snapshot_codec.h"

#include <algorithm>
#include <cmath>

namespace zk {

using replication_detail::ByteWriter;

namespace {

// Nearer and more changed (from what the client would predict) first; each snapshot waited multiplies the claim, so a
// far, barely moving entity still goes within a bounded number of snapshots.
double priority_of(const KindLayout& kind, const EntityState& now, const EntityState* expected, glm::vec2 viewer,
                   uint32_t waited) {
  double change = 64.0;  // a new entity: everything changed
  if (expected) {
    double steps = 0.0;
    for (size_t i = 0; i < kind.fields.size(); ++i)
      steps += std::abs(double(now.values[i]) - double(expected->values[i]));
    change = 1.0 + std::log2(1.0 + steps);
  }
  double distance = 0.0;
  if (kind.position_x >= 0) {
    const auto& fx = kind.fields[size_t(kind.position_x)];
    const auto& fy = kind.fields[size_t(kind.position_y)];
    distance = std::hypot(double(fx.quantizer.dequantize(now.values[size_t(kind.position_x)])) - double(viewer.x),
                          double(fy.quantizer.dequantize(now.values[size_t(kind.position_y)])) - double(viewer.y));
  }
  return change / (1.0 + distance / 512.0) * (1.0 + waited);
}

// Kind (when new), field mask and residuals against what the client expects
// (its baseline entity as predicted; null: a new entity, from zeros): a record
// after its id word.
void write_record(ByteWriter& w, const KindLayout& kind, const EntityState& now, const EntityState* expected) {
  if (!expected) w.u16(now.kind);
  int32_t residuals[max_replicated_fields] = {};
  uint32_t mask = 0;
  for (size_t i = 0; i < kind.fields.size(); ++i) {
    residuals[i] =
        replication_detail::residual(kind.fields[i].quantizer, expected ? expected->values[i] : 0, now.values[i]);
    if (residuals[i] != 0) mask |= 1u << i;
  }
  for (size_t b = 0; b < replication_detail::mask_bytes(kind); ++b) w.u8(uint8_t(mask >> (8 * b)));
  for (size_t i = 0; i < kind.fields.size(); ++i)
    if (mask & (1u << i)) w.svarint(residuals[i]);
}

uint32_t id_word(uint32_t gap, bool is_new) { return gap << 1 | (is_new ? replication_detail::new_entity_flag : 0); }

}  // namespace

const SnapshotState* SnapshotSender::sent_state(uint32_t sequence) const {
  for (const auto& [seq, state] : sent_)
    if (seq == sequence) return &state;
  return nullptr;
}

std::vector<uint8_t> SnapshotSender::encode(const SnapshotState& now, std::optional<uint32_t> acked_sequence,
                                            size_t budget_bytes, glm::vec2 viewer) {
  // The server's own constant, never a peer's doing.
  ZK_ASSERT(budget_bytes >= snapshot_header_size, "a snapshot budget of {} bytes cannot hold the header", budget_bytes);
  static const SnapshotState nothing;
  // A place that is no number would rank every entity alike, as no number.
  if (!std::isfinite(viewer.x) || !std::isfinite(viewer.y)) viewer = glm::vec2(0.0f);
  const uint32_t sequence = ++sequence_;
  const SnapshotState* base = acked_sequence ? sent_state(*acked_sequence) : nullptr;
  last_baseline_ = base ? acked_sequence : std::nullopt;
  const uint8_t back = base ? uint8_t(sequence - *acked_sequence) : 0;
  const SnapshotState& from = base ? *base : nothing;
  const int64_t ticks = replication_detail::clamp_ticks(now.tick, from.tick);
  const uint32_t rate = registry_->tick_rate();
  auto predict = [&](const EntityState& b) {
    return replication_detail::predicted(*registry_->kind(b.kind), b, ticks, rate);
  };

  // What differs from the baseline: removals, and records to choose among.
  removals_.clear();
  candidates_.clear();
  expected_.clear();
  scratch_.clear();
  last_unsendable_ = 0;
  size_t smallest = SIZE_MAX;  // bytes of the smallest candidate, at the least
  size_t j = 0, w = 0;
  for (size_t i = 0; i < now.entities.size(); ++i) {
    const EntityState& e = now.entities[i];
    const KindLayout* kind = registry_->kind(e.kind);
    if (e.net_id >= sendable_net_ids || !kind) {
      ++last_unsendable_;
      continue;
    }
    for (; j < from.entities.size() && from.entities[j].net_id < e.net_id; ++j)
      removals_.push_back(from.entities[j].net_id);
    Candidate c;
    c.now_index = uint32_t(i);
    c.adds = true;
    if (j < from.entities.size() && from.entities[j].net_id == e.net_id) {
      const EntityState& b = from.entities[j++];
      c.adds = false;
      if (b.kind == e.kind) {
        // Left out, it would become this on the client.
        expected_.push_back(predict(b));
        if (expected_.back() == e) {
          expected_.pop_back();
          continue;
        }
        c.expected = int32_t(expected_.size() - 1);
      }
    }
    for (; w < waited_.size() && waited_[w].first < e.net_id; ++w) {
    }
    const uint32_t waited = w < waited_.size() && waited_[w].first == e.net_id ? waited_[w].second : 0;
    const EntityState* expected = c.expected >= 0 ? &expected_[size_t(c.expected)] : nullptr;
    c.priority = priority_of(*kind, e, expected, viewer, waited);
    // The id word's gap is at most the id itself; a record has its mask, and its kind when new.
    c.least = uint16_t(ByteWriter::varint_size(id_word(e.net_id, true)) + replication_detail::mask_bytes(*kind) +
                       (expected ? 0 : 2));
    smallest = std::min<size_t>(smallest, c.least);
    candidates_.push_back(c);
  }
  for (; j < from.entities.size(); ++j) removals_.push_back(from.entities[j].net_id);

  // Removals first (a byte or two each), then records by priority while they fit.
  size_t used = snapshot_header_size;
  size_t removals_sent = 0;
  for (uint32_t id : removals_) {
    const size_t n = ByteWriter::varint_size(id);
    if (used + n > budget_bytes) break;
    used += n;
    ++removals_sent;
  }
  // The client never holds more than max_replicated_entities: what it holds
  // after the removals, and room for that many new ones (every state the
  // sender remembers keeps to the limit).
  const size_t kept = from.entities.size() - removals_sent;
  size_t room = kept < max_replicated_entities ? max_replicated_entities - kept : 0;
  size_t added = 0;
  ByteWriter scratch_writer(scratch_);
  auto measure = [&](Candidate& c) {
    const EntityState& e = now.entities[c.now_index];
    c.offset = uint32_t(scratch_.size());
    write_record(scratch_writer, *registry_->kind(e.kind), e,
                 c.expected >= 0 ? &expected_[size_t(c.expected)] : nullptr);
    c.length = uint32_t(scratch_.size() - c.offset);
    c.size = uint32_t(c.length + ByteWriter::varint_size(id_word(e.net_id, true)));
  };
  // Highest priority first, the earlier entity first among equals. Most
  // snapshots fill the budget with the first few hundred: those are put in
  // order a stretch at a time rather than all of them.
  auto before = [](const std::pair<double, uint32_t>& a, const std::pair<double, uint32_t>& b) {
    return a.first > b.first || (a.first == b.first && a.second < b.second);
  };
  order_.clear();
  for (uint32_t i = 0; i < candidates_.size(); ++i) order_.emplace_back(candidates_[i].priority, i);
  // What can no longer be chosen (too large for the room left, or new while
  // the client is full) never can later: it leaves the ranking unranked.
  auto may_fit = [&](const std::pair<double, uint32_t>& r) {
    const Candidate& c = candidates_[r.second];
    return used + c.least <= budget_bytes && !(c.adds && room == 0);
  };
  size_t ordered = 0;
  for (size_t k = 0; k < order_.size() && used + smallest <= budget_bytes; ++k) {
    if (k == ordered) {
      order_.erase(std::partition(order_.begin() + std::ptrdiff_t(k), order_.end(), may_fit), order_.end());
      if (k == order_.size()) break;
      ordered = k + std::min(order_.size() - k, std::max<size_t>(64, k));
      if (ordered < order_.size())
        std::nth_element(order_.begin() + std::ptrdiff_t(k), order_.begin() + std::ptrdiff_t(ordered), order_.end(),
                         before);
      std::sort(order_.begin() + std::ptrdiff_t(k), order_.begin() + std::ptrdiff_t(ordered), before);
    }
    Candidate& c = candidates_[order_[k].second];
    if (used + c.least > budget_bytes || (c.adds && room == 0)) continue;
    measure(c);
    if (used + c.size > budget_bytes) continue;
    used += c.size;
    c.chosen = true;
    if (c.adds) {
      --room;
      ++added;
    }
  }

  // The body, ids ascending as gaps.
  std::vector<uint8_t> body;
  body.reserve(used);
  ByteWriter out(body);
  out.u32(sequence);
  out.u32(now.tick);
  out.u8(back);
  out.u16(uint16_t(removals_sent));
  int64_t previous = -1;
  for (size_t k = 0; k < removals_sent; ++k) {
    out.varint(uint32_t(removals_[k] - previous - 1));
    previous = removals_[k];
  }
  const size_t count_at = out.size();
  out.u16(0);
  uint16_t records = 0;
  previous = -1;
  next_waited_.clear();
  w = 0;
  for (const Candidate& c : candidates_) {
    const EntityState& e = now.entities[c.now_index];
    if (!c.chosen) {
      for (; w < waited_.size() && waited_[w].first < e.net_id; ++w) {
      }
      const uint32_t waited = w < waited_.size() && waited_[w].first == e.net_id ? waited_[w].second : 0;
      next_waited_.emplace_back(e.net_id, waited + 1);
      continue;
    }
    out.varint(id_word(uint32_t(e.net_id - previous - 1), c.expected < 0));
    previous = e.net_id;
    body.insert(body.end(), scratch_.begin() + std::ptrdiff_t(c.offset),
                scratch_.begin() + std::ptrdiff_t(c.offset + c.length));
    ++records;
  }
  out.put_u16_at(count_at, records);
  // Each record's size above is the most it takes here.
  ZK_ASSERT(body.size() <= budget_bytes, "snapshot body of {} bytes over its budget of {}", body.size(), budget_bytes);
  waited_.swap(next_waited_);
  last_deferred_ = candidates_.size() - records;

  // What the client will hold: the baseline, less what was removed, plus what
  // was carried; the rest as predicted (which, for an entity that was no
  // candidate, is what it is now).
  SnapshotState held;
  held.tick = now.tick;
  // Exactly what it will hold: 32 of these are kept for each player.
  held.entities.reserve(kept + added);
  size_t r = 0, c = 0;
  j = 0;
  for (size_t i = 0; i <= now.entities.size(); ++i) {
    const uint32_t id = i < now.entities.size() ? now.entities[i].net_id : UINT32_MAX;
    for (; j < from.entities.size() && from.entities[j].net_id < id; ++j) {
      const bool removed = r < removals_sent && removals_[r] == from.entities[j].net_id;
      if (removed) ++r;
      else held.entities.push_back(predict(from.entities[j]));
    }
    if (i == now.entities.size()) break;
    if (id >= sendable_net_ids || !registry_->kind(now.entities[i].kind)) continue;  // as if it were not there
    const bool in_base = j < from.entities.size() && from.entities[j].net_id == id;
    if (c < candidates_.size() && candidates_[c].now_index == i) {
      const Candidate& k = candidates_[c++];
      if (k.chosen) held.entities.push_back(now.entities[i]);
      else if (k.expected >= 0) held.entities.push_back(expected_[size_t(k.expected)]);
      else if (in_base) held.entities.push_back(predict(from.entities[j]));
    } else if (in_base) {
      held.entities.push_back(now.entities[i]);  // as predicted
    }
    if (in_base) ++j;
  }
  ZK_ASSERT(held.entities.size() <= max_replicated_entities, "the client would hold {} entities", held.entities.size());
  sent_.emplace_back(sequence, std::move(held));
  if (sent_.size() > snapshot_history) sent_.pop_front();
  return body;
}

}  // namespace zk
