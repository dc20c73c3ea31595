// SnapshotFrame: one tick's captured state, prepared once and shared by every
// client's SnapshotSender, so that a server with many players captures,
// checks and predicts each entity once a snapshot rather than once a player.
//
//   auto frame = std::make_shared<const SnapshotFrame>(registry, capture(world, registry, tick));
//   for (each player) body = player.sender.encode(frame, ack, budget, viewer);
//
// A frame is immutable once made; what it works out for the senders (how it
// moved on from an earlier frame, its digest) it keeps, behind a lock.
#pragma once

#include "replication/registry.h"
#include "replication/snapshot_state.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zk {

// From one frame (the baseline's) to a later one: which entities stayed, came
// and went, and which the prediction from the earlier frame misses. What the
// prediction gets right (most of a world of things in flight) no sender looks
// at again.
struct FrameTransition {
  struct Missed {
    uint32_t now = 0;       // index in the later frame
    uint32_t base = 0;      // index in the earlier one
    bool replaced = false;  // another kind under the same net id
    EntityState predicted;  // the earlier entity moved on to the later tick
  };
  int64_t ticks = 0;            // of prediction between the two, clamped
  std::vector<int32_t> now_of;  // per entity of the earlier frame: its index in the later, or -1
  std::vector<Missed> missed;   // ascending `now`
  std::vector<uint32_t> added;  // ascending: entities of the later frame the earlier lacks
  std::vector<uint32_t> gone;   // ascending: entities of the earlier frame the later lacks
};

class SnapshotFrame {
 public:
  // `state` sorted by net id, as capture() makes it. Entities no body can carry
  // (a net id of sendable_net_ids or more, a kind not registered) are counted
  // and left out, as if they were not there.
  SnapshotFrame(const ReplicationRegistry& registry, SnapshotState state);

  uint32_t tick() const { return tick_; }
  const std::vector<EntityState>& entities() const { return entities_; }
  size_t unsendable() const { return unsendable_; }
  const ReplicationRegistry& registry() const { return *registry_; }

  // Per entity, what ranking and fitting it needs, worked out once.
  struct Prepared {
    glm::vec2 at{0.0f};   // its place in world pixels
    bool placed = false;  // it has one (its kind marks a position)
    uint16_t least = 0;   // bytes its record takes at the least, id word and mask, as a change
  };
  const Prepared& prepared(size_t i) const { return prepared_[i]; }

  // How this frame moved on from `base` (null: from nothing, every entity
  // added). Worked out once per base and kept, for every sender to share.
  std::shared_ptr<const FrameTransition> transition_from(const SnapshotFrame* base) const;
  // state_digest of this frame's entities.
  uint32_t digest() const;
  // Heap bytes this frame holds, its kept transitions included.
  size_t bytes() const;

 private:
  std::shared_ptr<const FrameTransition> make_transition(const SnapshotFrame* base) const;

  const ReplicationRegistry* registry_;
  uint64_t serial_;  // unique per frame made: a transition's key that no later frame can reuse
  uint32_t tick_ = 0;
  std::vector<EntityState> entities_;  // ascending net id, sendable only
  std::vector<Prepared> prepared_;
  size_t unsendable_ = 0;
  mutable std::mutex mutex_;
  mutable std::vector<std::pair<uint64_t, std::shared_ptr<const FrameTransition>>> transitions_;
  mutable std::optional<uint32_t> digest_;
};

}  // namespace zk
