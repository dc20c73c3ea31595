// SnapshotSender: the body's bytes, and what the client holds after each one.
#include "base/fatal.h"
#include "replication/detail/bytes.h"
#include "replication/detail/delta.h"
#include "replication/snapshot_codec.h"

namespace zk {

using replication_detail::ByteWriter;

namespace {

// Turns what gather and choose settled into bytes, then into a record of what the client will
// hold. write_body runs first, copying chosen records out of scratch_; remember then stores a Held
// that is the shared frame plus its differences: overrides for candidates left out, extras for
// removals that did not fit. Later encodes take such a Held as their baseline, and sent_state and
// sent_digest rebuild the full state from it by one merge in id order.
uint32_t id_word(uint32_t gap, bool is_new) { return gap << 1 | (is_new ? replication_detail::new_entity_flag : 0); }

}  // namespace

// The pointer goes into sent_. Popping older entries or pushing newer ones leaves it good, since a
// deque does not move its elements at either; popping the entry itself ends it.
const SnapshotSender::Held* SnapshotSender::held(uint32_t sequence) const {
  for (const Held& h : sent_)
    if (h.sequence == sequence) return &h;
  return nullptr;
}

// `o.at` must not be `absent`. The head word packs the kind in its low 16 bits and the field count
// in the next 8: kind 3 with 5 fields is 0x50003. Fields past the count stay zero.
EntityState SnapshotSender::override_value(const Held& h, const Override& o, uint32_t net_id) {
  const uint32_t head = uint32_t(h.values[o.at]);
  EntityState e{net_id, uint16_t(head), uint8_t(head >> 16), {}};
  std::copy_n(h.values.begin() + std::ptrdiff_t(o.at) + 1, e.field_count, e.values.begin());
  return e;
}

std::vector<uint8_t> SnapshotSender::write_body(const SnapshotFrame& now, uint32_t sequence, uint8_t back) {
  // Ids ascending as gaps.
  std::vector<uint8_t> body;
  body.reserve(used_);
  ByteWriter out(body);
  out.u32(sequence);
  out.u32(now.tick());
  out.u8(back);
  out.u16(uint16_t(removals_sent_));
  int64_t previous = -1;
  for (size_t k = 0; k < removals_sent_; ++k) {
    // Starting from -1, ids 4, 5, 9 go out as 4, 0, 3. A gap is never above its id, so encode's
    // sizing by the whole id is an upper bound.
    out.varint(uint32_t(removals_[k].net_id - previous - 1));
    previous = removals_[k].net_id;
  }
  const size_t count_at = out.size();
  // A placeholder, patched once the records are counted. These two bytes follow the removals but
  // are part of the 13 of snapshot_header_size.
  out.u16(0);
  uint16_t records = 0;
  previous = -1;
  next_waited_.clear();
  size_t w = 0;
  for (const Candidate& c : candidates_) {
    const EntityState& e = now.entities()[c.now_index];
    if (!c.chosen) {
      // Both lists ascend by id, so `w` only moves forward. An id that was sent, or is no
      // candidate now, is not carried over and its wait starts again from zero.
      for (; w < waited_.size() && waited_[w].first < e.net_id; ++w) {
      }
      const uint32_t waited = w < waited_.size() && waited_[w].first == e.net_id ? waited_[w].second : 0;
      // gather multiplies priority by 1 + waited, so an entity left out twice in a row ranks three
      // times as high as its change and distance alone would give.
      next_waited_.emplace_back(e.net_id, waited + 1);
      continue;
    }
    // The gap counts from the last record written, not the last candidate. The flag must agree
    // with measure in choose, which wrote the kind into the record under the same condition.
    out.varint(id_word(uint32_t(e.net_id - previous - 1), c.held == nothing_held || c.replaced));
    previous = e.net_id;
    body.insert(body.end(), scratch_.begin() + std::ptrdiff_t(c.offset),
                scratch_.begin() + std::ptrdiff_t(c.offset + c.length));
    ++records;
  }
  out.put_u16_at(count_at, records);
  waited_.swap(next_waited_);
  last_deferred_ = candidates_.size() - records;
  return body;
}

void SnapshotSender::remember(std::shared_ptr<const SnapshotFrame> now, uint32_t sequence) {
  // What the client will hold: the frame, but for what was left out (held as
  // predicted, or not at all when new) and the removals that did not fit.
  Held h;
  h.sequence = sequence;
  size_t not_held = 0;
  // Candidates ascend by now_index, so the overrides do too, as gather and for_each_held need.
  for (const Candidate& c : candidates_) {
    if (c.chosen) continue;
    if (c.held == nothing_held) {
      h.overrides.push_back({c.now_index, absent});
      ++not_held;
      continue;
    }
    // `at` is taken before the insert, so it points at the head word about to be appended. An
    // entity whose kind changed but was left out keeps its old kind here, as on the client.
    h.overrides.push_back({c.now_index, uint32_t(h.values.size())});
    const auto from = expected_.begin() + std::ptrdiff_t(c.held);
    h.values.insert(h.values.end(), from, from + 1 + (uint32_t(*from) >> 16));
  }
  h.extras.assign(removals_.begin() + std::ptrdiff_t(removals_sent_), removals_.end());
  // With 100 entities in the frame, 3 new ones left out and 2 removals unsent, the client holds
  // 99.
  h.count = now->entities().size() - not_held + h.extras.size();
  ZK_ASSERT(h.count <= max_replicated_entities, "the client would hold {} entities", h.count);
  h.frame = std::move(now);
  sent_.push_back(std::move(h));
  if (sent_.size() > snapshot_history) sent_.pop_front();
}

namespace {

// Every entity of `h` in id order: `entity` for a whole one, `fields` for an
// override (net id, then kind and fields as in Held::values).
template <typename Held, typename Entity, typename Fields>
void for_each_held(const Held& h, Entity entity, Fields fields) {
  // No extra shares an id with the frame, so stepping both lists together gives each held entity
  // once.
  const auto& ents = h.frame->entities();
  size_t o = 0, x = 0;
  for (size_t i = 0; i < ents.size(); ++i) {
    for (; x < h.extras.size() && h.extras[x].net_id < ents[i].net_id; ++x) entity(h.extras[x]);
    if (o < h.overrides.size() && h.overrides[o].index == i) {
      const auto& ov = h.overrides[o++];
      // UINT32_MAX is SnapshotSender's `absent`: the client lacks this entity, so neither callback
      // runs.
      if (ov.at != UINT32_MAX) fields(ents[i].net_id, h.values.data() + ov.at);
      continue;
    }
    entity(ents[i]);
  }
  for (; x < h.extras.size(); ++x) entity(h.extras[x]);
}

}  // namespace

const SnapshotState* SnapshotSender::sent_state(uint32_t sequence) const {
  const Held* h = held(sequence);
  if (!h) return nullptr;
  made_.tick = h->frame->tick();
  made_.entities.clear();
  for_each_held(
      *h, [&](const EntityState& e) { made_.entities.push_back(e); },
      [&](uint32_t id, const int32_t* at) {
        // The pointer difference recovers the offset into `values`; override_value does not read
        // the index, so 0 will do.
        made_.entities.push_back(override_value(*h, Override{0, uint32_t(at - h->values.data())}, id));
      });
  return &made_;
}

std::optional<uint32_t> SnapshotSender::sent_digest(uint32_t sequence) const {
  const Held* h = held(sequence);
  if (!h) return std::nullopt;
  if (!h->digest) {
    // With no differences the state is the frame's own, whose digest is cached there for all
    // senders.
    if (h->overrides.empty() && h->extras.empty()) {
      h->digest = h->frame->digest();
    } else {
      StateDigest d;
      for_each_held(
          *h, [&](const EntityState& e) { d.add(e); },
          [&](uint32_t id, const int32_t* at) {
            const uint32_t head = uint32_t(at[0]);
            d.mix(id);
            // The mask strips the field count, leaving the kind.
            d.mix(head & 0xffff);
            for (uint32_t k = 1; k <= head >> 16; ++k) d.mix(uint32_t(at[k]));
          });
      h->digest = d.h;
    }
  }
  return h->digest;
}

size_t SnapshotSender::held_bytes() const {
  size_t n = 0;
  for (const Held& h : sent_)
    n += sizeof(Held) + h.overrides.capacity() * sizeof(Override) + h.values.capacity() * sizeof(int32_t) +
         h.extras.capacity() * sizeof(EntityState);
  return n;
}

void SnapshotSender::held_frames(std::vector<const SnapshotFrame*>& out) const {
  for (const Held& h : sent_) out.push_back(h.frame.get());
}

}  // namespace zk
