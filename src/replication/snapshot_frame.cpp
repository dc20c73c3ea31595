// SnapshotFrame: a tick's state, prepared once, and how it moved on from earlier ones.
#include "replication/snapshot_frame.h"

#include "replication/detail/bytes.h"
#include "replication/detail/delta.h"

#include <atomic>

namespace zk {

namespace {

// Filters a tick's entities and works out their positions and least record sizes once, so that the
// senders of many clients can share the result. Transitions from earlier frames and the digest are
// made on first demand and kept; mutex_ guards both, while the entities stay as the constructor
// left them. Comparing frames is a merge by net id, so the state handed in must have its entities
// in ascending id order. Serials start at 1, which leaves 0 to stand for no baseline.
std::atomic<uint64_t> frames_made{0};

// Transitions a frame keeps: one per baseline its clients' senders use this
// tick; more only when clients ack wildly apart, and then the oldest goes.
constexpr size_t kept_transitions = 64;

}  // namespace

SnapshotFrame::SnapshotFrame(const ReplicationRegistry& registry, SnapshotState state)
    : registry_(&registry), serial_(++frames_made), tick_(state.tick) {
  entities_ = std::move(state.entities);
  size_t kept = 0;
  for (size_t i = 0; i < entities_.size(); ++i) {
    const EntityState& e = entities_[i];
    if (e.net_id >= sendable_net_ids || !registry.kind(e.kind)) {
      ++unsendable_;
      continue;
    }
    // Compacts in place: `kept` never passes `i`, so nothing unread is overwritten and the id
    // order survives.
    entities_[kept++] = e;
  }
  entities_.resize(kept);
  prepared_.resize(kept);
  for (size_t i = 0; i < kept; ++i) {
    const EntityState& e = entities_[i];
    const KindLayout& kind = *registry.kind(e.kind);
    Prepared& p = prepared_[i];
    // A kind without a position is not marked placed, and gather then counts its distance as 0.
    if (kind.position_x >= 0) {
      const auto& fx = kind.fields[size_t(kind.position_x)];
      const auto& fy = kind.fields[size_t(kind.position_y)];
      p.at = {fx.quantizer.dequantize(e.values[size_t(kind.position_x)]),
              fy.quantizer.dequantize(e.values[size_t(kind.position_y)])};
      p.placed = true;
    }
    // The id word's gap is at most the id itself; a record has its mask.
    p.least =
        uint16_t(replication_detail::ByteWriter::varint_size(e.net_id << 1 | replication_detail::new_entity_flag) +
                 replication_detail::mask_bytes(kind));
  }
}

std::shared_ptr<const FrameTransition> SnapshotFrame::transition_from(const SnapshotFrame* base) const {
  // Keyed by serial rather than address, since a new frame may be allocated where a freed one was.
  const uint64_t key = base ? base->serial_ : 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [k, t] : transitions_)
      if (k == key) return t;
  }
  // Made outside the lock so that other senders need not wait. Two threads may both make the same
  // transition; the results are equal and lookups find the first.
  auto made = make_transition(base);
  std::lock_guard lock(mutex_);
  // Callers still using the dropped transition keep it alive through their own shared_ptr.
  if (transitions_.size() >= kept_transitions) transitions_.erase(transitions_.begin());
  transitions_.emplace_back(key, made);
  return made;
}

std::shared_ptr<const FrameTransition> SnapshotFrame::make_transition(const SnapshotFrame* base) const {
  auto t = std::make_shared<FrameTransition>();
  static const std::vector<EntityState> nothing;
  const std::vector<EntityState>& from = base ? base->entities_ : nothing;
  t->ticks = replication_detail::clamp_ticks(tick_, base ? base->tick_ : 0);
  // -1 marks a baseline entity that is gone; gather skips overrides on those.
  t->now_of.assign(from.size(), -1);
  const uint32_t rate = registry_->tick_rate();
  // For baseline ids 2, 5, 7 and current ids 5, 7, 9: gone is {0}, now_of is {-1, 0, 1} and added
  // is {2}, all indices rather than ids.
  size_t j = 0;
  for (size_t i = 0; i < entities_.size(); ++i) {
    const EntityState& e = entities_[i];
    for (; j < from.size() && from[j].net_id < e.net_id; ++j) t->gone.push_back(uint32_t(j));
    if (j == from.size() || from[j].net_id != e.net_id) {
      t->added.push_back(uint32_t(i));
      continue;
    }
    t->now_of[j] = int32_t(i);
    FrameTransition::Missed m{uint32_t(i), uint32_t(j), from[j].kind != e.kind, from[j]};
    // Predicts under the baseline's kind, since that is what the client holds even when the id now
    // names another kind.
    replication_detail::predict_in_place(*registry_->kind(m.predicted.kind), m.predicted, t->ticks, rate);
    // An entity predicted exactly goes in no list, so it costs senders no work unless their
    // baseline overrides it.
    if (m.replaced || !(m.predicted == e)) t->missed.push_back(m);
    ++j;
  }
  for (; j < from.size(); ++j) t->gone.push_back(uint32_t(j));
  return t;
}

uint32_t SnapshotFrame::digest() const {
  std::lock_guard lock(mutex_);
  if (!digest_) {
    StateDigest d;
    for (const EntityState& e : entities_) d.add(e);
    digest_ = d.h;
  }
  return *digest_;
}

size_t SnapshotFrame::bytes() const {
  std::lock_guard lock(mutex_);
  size_t n = entities_.capacity() * sizeof(EntityState) + prepared_.capacity() * sizeof(Prepared);
  for (const auto& [k, t] : transitions_)
    n += sizeof(FrameTransition) + t->now_of.capacity() * sizeof(int32_t) +
         t->missed.capacity() * sizeof(FrameTransition::Missed) +
         (t->added.capacity() + t->gone.capacity()) * sizeof(uint32_t);
  return n;
}

}  // namespace zk
