// SnapshotSender: choose what fits, write it, remember what the client will hold.
#include "base/fatal.h"
#include "replication/detail/bytes.h"
#include "replication/detail/delta.h"
#include "replication/snapshot_codec.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zk {

using replication_detail::ByteWriter;

namespace {

// One entity whose state on the client differs from `now`.
struct Candidate {
  size_t now_index;
  const EntityState* base;  // null, or of another kind: sent whole as a new entity
  double priority = 0.0;
  size_t offset = 0;  // its record after the id word, in the scratch buffer
  size_t length = 0;  // of that record
  size_t size = 0;    // bytes in the body at most: the record and its id word at its largest
  bool chosen = false;
};

// Nearer and more changed (from what the client would predict) first; each snapshot waited multiplies the claim, so a
// far, barely moving entity still goes within a bounded number of snapshots.
double priority_of(const KindLayout& kind, const EntityState& now, const EntityState* base, glm::vec2 viewer,
                   uint32_t waited) {
  double change = 64.0;  // a new entity: everything changed
  if (base) {
    double steps = 0.0;
    for (size_t i = 0; i < kind.fields.size(); ++i) steps += std::abs(double(now.values[i]) - double(base->values[i]));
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

// Kind (when new), field mask and residuals: a record after its id word.
void write_record(ByteWriter& w, const KindLayout& kind, const EntityState& now, const EntityState* base, int64_t ticks,
                  uint32_t tick_rate) {
  static const EntityState zero{};
  if (!base) w.u16(now.kind);
  const EntityState& from = base ? *base : zero;
  int32_t residuals[max_replicated_fields] = {};
  uint32_t mask = 0;
  for (size_t i = 0; i < kind.fields.size(); ++i) {
    const int32_t expected = base ? replication_detail::expected_value(kind, i, from, ticks, tick_rate) : 0;
    residuals[i] = replication_detail::residual(kind.fields[i].quantizer, expected, now.values[i]);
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
  ZK_ASSERT(budget_bytes >= snapshot_header_size, "a snapshot budget of {} bytes cannot hold the header", budget_bytes);
  ZK_ASSERT(now.entities.size() <= max_replicated_entities, "{} replicated entities, more than a client accepts",
            now.entities.size());
  static const SnapshotState nothing;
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
  std::vector<uint32_t> removals;
  std::vector<Candidate> candidates;
  std::vector<uint8_t> scratch;
  ByteWriter scratch_writer(scratch);
  size_t j = 0;
  for (size_t i = 0; i < now.entities.size(); ++i) {
    const EntityState& e = now.entities[i];
    ZK_ASSERT(e.net_id < (1u << 31), "net id {} is too large for the snapshot's id words", e.net_id);
    for (; j < from.entities.size() && from.entities[j].net_id < e.net_id; ++j)
      removals.push_back(from.entities[j].net_id);
    const KindLayout* kind = registry_->kind(e.kind);
    ZK_ASSERT(kind, "net id {} has the unregistered kind {}", e.net_id, e.kind);
    const EntityState* b = nullptr;
    EntityState expected;
    if (j < from.entities.size() && from.entities[j].net_id == e.net_id) {
      b = &from.entities[j++];
      if (b->kind != e.kind) {
        b = nullptr;
      } else {
        // Left out, it would become this on the client.
        expected = predict(*b);
        if (expected == e) continue;
      }
    }
    Candidate c{i, b};
    const auto w = waited_.find(e.net_id);
    c.priority = priority_of(*kind, e, b ? &expected : nullptr, viewer, w == waited_.end() ? 0 : w->second);
    c.offset = scratch.size();
    write_record(scratch_writer, *kind, e, b, ticks, rate);
    c.length = scratch.size() - c.offset;
    // The id word's gap is at most the id itself.
    c.size = c.length + ByteWriter::varint_size(id_word(e.net_id, true));
    candidates.push_back(c);
  }
  for (; j < from.entities.size(); ++j) removals.push_back(from.entities[j].net_id);

  // Removals first (a byte or two each), then records by priority while they fit.
  size_t used = snapshot_header_size;
  size_t removals_sent = 0;
  for (uint32_t id : removals) {
    const size_t n = ByteWriter::varint_size(id);
    if (used + n > budget_bytes) break;
    used += n;
    ++removals_sent;
  }
  std::vector<size_t> order(candidates.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return candidates[a].priority > candidates[b].priority; });
  for (size_t k : order) {
    if (used + candidates[k].size > budget_bytes) continue;
    used += candidates[k].size;
    candidates[k].chosen = true;
  }

  // The body, ids ascending as gaps.
  std::vector<uint8_t> body;
  body.reserve(used);
  ByteWriter w(body);
  w.u32(sequence);
  w.u32(now.tick);
  w.u8(back);
  w.u16(uint16_t(removals_sent));
  int64_t previous = -1;
  for (size_t k = 0; k < removals_sent; ++k) {
    w.varint(uint32_t(removals[k] - previous - 1));
    previous = removals[k];
  }
  const size_t count_at = w.size();
  w.u16(0);
  uint16_t records = 0;
  previous = -1;
  std::unordered_map<uint32_t, uint32_t> waited;
  for (const Candidate& c : candidates) {
    const EntityState& e = now.entities[c.now_index];
    if (!c.chosen) {
      const auto old = waited_.find(e.net_id);
      waited[e.net_id] = (old == waited_.end() ? 0 : old->second) + 1;
      continue;
    }
    w.varint(id_word(uint32_t(e.net_id - previous - 1), c.base == nullptr));
    previous = e.net_id;
    body.insert(body.end(), scratch.begin() + std::ptrdiff_t(c.offset),
                scratch.begin() + std::ptrdiff_t(c.offset + c.length));
    ++records;
  }
  w.put_u16_at(count_at, records);
  ZK_ASSERT(body.size() <= budget_bytes, "snapshot body of {} bytes over its budget of {}", body.size(), budget_bytes);
  waited_ = std::move(waited);
  last_deferred_ = candidates.size() - records;

  // What the client will hold: the baseline, less what was removed, plus what was carried.
  SnapshotState held;
  held.tick = now.tick;
  held.entities.reserve(from.entities.size() + candidates.size());
  size_t r = 0, c = 0;
  j = 0;
  for (size_t i = 0; i <= now.entities.size(); ++i) {
    const uint32_t id = i < now.entities.size() ? now.entities[i].net_id : UINT32_MAX;
    for (; j < from.entities.size() && from.entities[j].net_id < id; ++j) {
      const bool removed = r < removals_sent && removals[r] == from.entities[j].net_id;
      if (removed) ++r;
      else held.entities.push_back(predict(from.entities[j]));
    }
    if (i == now.entities.size()) break;
    const EntityState* b = j < from.entities.size() && from.entities[j].net_id == id ? &from.entities[j++] : nullptr;
    const bool carried = c < candidates.size() && candidates[c].now_index == i && candidates[c].chosen;
    if (c < candidates.size() && candidates[c].now_index == i) ++c;
    if (carried) held.entities.push_back(now.entities[i]);
    else if (b) held.entities.push_back(predict(*b));
  }
  held.entities.shrink_to_fit();
  sent_.emplace_back(sequence, std::move(held));
  if (sent_.size() > snapshot_history) sent_.pop_front();
  return body;
}

}  // namespace zk
