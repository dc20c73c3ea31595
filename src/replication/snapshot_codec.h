// Snapshot bodies, one per datagram: the server's SnapshotSender (one per
// client) and the client's SnapshotReceiver. The layout is in docs/protocol.md,
// "Snapshot".
//
// A body is a delta against a baseline: the newest snapshot the client
// acknowledged, while the sender still holds it, else nothing (a full
// snapshot). What it carries is chosen by priority to fit the budget; an entity
// left out keeps its baseline value on the client. So the state a client holds
// after decoding snapshot S is baseline + what S carried, and that — not the
// server's whole state — is what the sender remembers as S, for later deltas.
//
//   server, each snapshot, once:
//     auto frame = std::make_shared<const SnapshotFrame>(registry, capture(world, registry, tick));
//   then per client:
//     auto body = sender.encode(frame, client_ack, 1200 - header, viewer);
//   client, per datagram:
//     if (auto got = receiver.decode(body)) { if (got->newest) apply(world, registry, got->state); }
//     ack = receiver.newest_sequence();   // sent back to the server
#pragma once

#include "base/result.h"
#include "replication/registry.h"
#include "replication/snapshot_frame.h"
#include "replication/snapshot_state.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace zk {

// Snapshots each end keeps as baselines; an ack older than these gets a full one.
inline constexpr size_t snapshot_history = 32;
// Header of a body: sequence, tick, baseline distance, removal and record counts.
inline constexpr size_t snapshot_header_size = 13;

class SnapshotSender {
 public:
  explicit SnapshotSender(const ReplicationRegistry& registry) : registry_(&registry) {}

  // The body of the next snapshot (sequence numbers start at 1): `now` against
  // the state the client holds at `acked_sequence`, if it is still held, else
  // against nothing. Never longer than `budget_bytes` (at least the header's
  // size plus one record); changes that do not fit wait for a later snapshot,
  // nearest to `viewer` and most changed first, and nothing waits for ever.
  // `now` may hold any number of entities: the client never holds more than
  // max_replicated_entities, so past that an entity it does not hold yet waits
  // until others have gone, by priority as the rest.
  //
  // Acks only go up: once `acked_sequence` is held, the snapshots before it
  // are no baseline any more and are let go (an older ack after it gets a full
  // snapshot).
  std::vector<uint8_t> encode(std::shared_ptr<const SnapshotFrame> now, std::optional<uint32_t> acked_sequence,
                              size_t budget_bytes, glm::vec2 viewer);
  // The same for one sender alone: the frame is made for this body only.
  std::vector<uint8_t> encode(const SnapshotState& now, std::optional<uint32_t> acked_sequence, size_t budget_bytes,
                              glm::vec2 viewer);

  // What the client holds once it has decoded `sequence`, while it is held
  // here: made on asking, valid until the next call or encode.
  const SnapshotState* sent_state(uint32_t sequence) const;
  // state_digest of that, without making it.
  std::optional<uint32_t> sent_digest(uint32_t sequence) const;
  uint32_t last_sequence() const { return sequence_; }
  // The baseline the last body was encoded against (nullopt: a full one).
  std::optional<uint32_t> last_baseline() const { return last_baseline_; }
  // Entities `now` had that the last body left out, changed or new.
  size_t last_deferred() const { return last_deferred_; }
  // Entities `now` had that no body can carry (a net id of sendable_net_ids
  // or more, or a kind not registered): left out, as if they were not there.
  size_t last_unsendable() const { return last_unsendable_; }
  // Snapshots held as baselines, and the heap bytes they take beyond the
  // frames they share with the other senders.
  size_t held_count() const { return sent_.size(); }
  size_t held_bytes() const;
  // The frames those snapshots keep alive (shared: count each once).
  void held_frames(std::vector<const SnapshotFrame*>& out) const;

 private:
  // What the client holds after one snapshot: the frame of its tick, but for
  // the entities that differ from it (left out while they changed, not carried
  // yet) and those the world no longer has that it still holds (their removal
  // did not fit). Most entities are as the frame says, so the 32 snapshots
  // kept per client share one copy of the world per tick.
  struct Override {
    uint32_t index = 0;  // in the frame
    uint32_t at = 0;     // its entity in `values` (kind, then fields), or `absent`
  };
  static constexpr uint32_t absent = UINT32_MAX;  // the client does not hold it
  struct Held {
    uint32_t sequence = 0;
    std::shared_ptr<const SnapshotFrame> frame;
    std::vector<Override> overrides;  // ascending index
    std::vector<int32_t> values;
    std::vector<EntityState> extras;  // ascending net id, none in the frame
    size_t count = 0;                 // entities the client holds
    mutable std::optional<uint32_t> digest;
  };
  static constexpr uint32_t nothing_held = UINT32_MAX;
  // One entity whose state on the client differs from `now`.
  struct Candidate {
    uint32_t now_index = 0;
    uint32_t held = nothing_held;  // in expected_: what the client holds, moved on
    bool replaced = false;         // what it holds is of another kind: the record starts anew
    bool adds = false;             // the client does not hold it yet: carrying it adds one entity
    bool chosen = false;
    uint16_t least = 0;  // bytes it takes at the least, known before its record is written
    float priority = 0.0f;
    uint32_t offset = 0;  // its record after the id word, in scratch_, once written
    uint32_t length = 0;  // of that record
    uint32_t size = 0;    // bytes in the body at most: the record and its id word at its largest
  };
  const Held* held(uint32_t sequence) const;
  static EntityState override_value(const Held& h, const Override& o, uint32_t net_id);
  void gather(const Held* base, const SnapshotFrame& now, const FrameTransition& t, glm::vec2 viewer);
  void choose(const SnapshotFrame& now, size_t budget_bytes, size_t room);
  std::vector<uint8_t> write_body(const SnapshotFrame& now, uint32_t sequence, uint8_t back);
  void remember(std::shared_ptr<const SnapshotFrame> now, uint32_t sequence);

  const ReplicationRegistry* registry_;
  uint32_t sequence_ = 0;
  std::deque<Held> sent_;                              // oldest first
  std::vector<std::pair<uint32_t, uint32_t>> waited_;  // (net id, snapshots it has waited), ascending ids
  std::optional<uint32_t> last_baseline_;
  size_t last_deferred_ = 0;
  size_t last_unsendable_ = 0;
  // Kept from one body to the next, so that a tick allocates nothing new.
  std::vector<Candidate> candidates_;
  // Per candidate that the client holds: what it holds, predicted, as in Held::values.
  std::vector<int32_t> expected_;
  std::vector<EntityState> removals_;  // what the client holds of each entity to remove, as predicted
  size_t removals_sent_ = 0;
  size_t used_ = 0;
  std::vector<uint64_t> order_;  // priority and candidate: the ranking, contiguous
  std::vector<uint8_t> scratch_;
  std::vector<std::pair<uint32_t, uint32_t>> next_waited_;
  mutable SnapshotState made_;  // what sent_state returns
};

struct DecodedSnapshot {
  uint32_t sequence = 0;
  bool newest = false;  // newer than every snapshot decoded before: the one to show
  SnapshotState state;
};

class SnapshotReceiver {
 public:
  explicit SnapshotReceiver(const ReplicationRegistry& registry) : registry_(&registry) {}

  // Untrusted bytes: a body whose baseline is not held, or that is malformed in
  // any way, is an error and changes nothing; allocations stay bounded by the
  // input's size and max_replicated_entities.
  Result<DecodedSnapshot> decode(std::span<const uint8_t> body);
  // The newest snapshot held, which the client acknowledges.
  std::optional<uint32_t> newest_sequence() const;
  const SnapshotState* held_state(uint32_t sequence) const;

 private:
  const ReplicationRegistry* registry_;
  std::deque<std::pair<uint32_t, SnapshotState>> held_;  // ascending sequence
};

}  // namespace zk
