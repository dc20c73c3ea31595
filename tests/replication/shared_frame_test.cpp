// One frame a tick shared by many clients' senders, each with its own round
// trip, loss and viewpoint: every body is byte for byte what a sender of its
// own makes from the same state, every client decodes exactly what its sender
// remembers (and its digest), and the held snapshots share the frame rather
// than copy the world.
#include "replication/snapshot_codec.h"

#include "replication/arena.h"
#include "replication/lossy_channel.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace zk {
namespace {

using Datagram = std::vector<uint8_t>;

struct Client {
  const char* name;
  size_t ack_delay;  // snapshots before its ack reaches the server
  testing::LossyChannel<Datagram>::Settings down;
  size_t budget;
  glm::vec2 viewer;
};

TEST(SnapshotSharedFrame, SendersSharingAFrameSendWhatEachWouldAloneAndClientsHoldWhatTheyRemember) {
  const Client clients[] = {
      {"acks the last one, a roomy body", 0, {0.0, 0.0, 0}, 1 << 16, {0, 0}},
      {"acks the last one, a tight body", 0, {0.0, 0.0, 0}, snapshot_header_size + 120, {1500, 1500}},
      {"a 100 ms round trip", 3, {0.0, 0.0, 0}, snapshot_header_size + 200, {0, 3000}},
      {"a 200 ms round trip with loss", 6, {0.1, 0.05, 2}, snapshot_header_size + 300, {3000, 0}},
      {"loss, duplicates and reordering", 1, {0.3, 0.2, 4}, snapshot_header_size + 80, {800, 2200}},
  };
  testing::ReplicatedArena arena(34);
  for (uint16_t p = 0; p < 10; ++p) arena.spawn_tank(p);
  struct End {
    SnapshotSender shared, alone;
    SnapshotReceiver receiver;
    testing::LossyChannel<Datagram> down;
    std::deque<uint32_t> acks_in_flight;
    std::optional<uint32_t> ack;
  };
  std::vector<std::unique_ptr<End>> ends;
  for (size_t k = 0; k < std::size(clients); ++k)
    ends.push_back(std::unique_ptr<End>(new End{SnapshotSender(arena.registry),
                                                SnapshotSender(arena.registry),
                                                SnapshotReceiver(arena.registry),
                                                testing::LossyChannel<Datagram>(uint32_t(k + 1), clients[k].down),
                                                {},
                                                {}}));
  size_t decoded = 0, deferred = 0, deltas = 0;
  for (int step = 0; step < 240; ++step) {
    arena.step(1.0f / 30, 2, 0.2f, 1.5f);
    const SnapshotState now = capture(arena.world, arena.registry, arena.tick);
    const auto frame = std::make_shared<const SnapshotFrame>(arena.registry, now);
    for (size_t k = 0; k < std::size(clients); ++k) {
      SCOPED_TRACE(clients[k].name);
      End& end = *ends[k];
      const Datagram body = end.shared.encode(frame, end.ack, clients[k].budget, clients[k].viewer);
      ASSERT_EQ(body, end.alone.encode(now, end.ack, clients[k].budget, clients[k].viewer)) << "step " << step;
      ASSERT_LE(body.size(), clients[k].budget);
      deferred += end.shared.last_deferred();
      deltas += end.shared.last_baseline().has_value();
      end.down.send(body);
      for (const Datagram& d : end.down.step()) {
        auto got = end.receiver.decode(d);
        if (!got) continue;  // its baseline went: a well-formed body meets nothing else
        ++decoded;
        const SnapshotState* remembered = end.shared.sent_state(got->sequence);
        if (!remembered) {
          // Only one older than an ack the sender has had, late through reordering.
          ASSERT_TRUE(end.ack && got->sequence < *end.ack) << "sequence " << got->sequence;
          continue;
        }
        ASSERT_EQ(got->state, *remembered) << "sequence " << got->sequence;
        ASSERT_EQ(state_digest(got->state), end.shared.sent_digest(got->sequence));
        end.acks_in_flight.push_back(*end.receiver.newest_sequence());
      }
      while (end.acks_in_flight.size() > clients[k].ack_delay) {
        end.ack = std::max(end.ack.value_or(0), end.acks_in_flight.front());
        end.acks_in_flight.pop_front();
      }
    }
  }
  // The budgets bound, the deltas ran, and most bodies arrived.
  EXPECT_GT(deferred, 0u);
  EXPECT_GT(deltas, std::size(clients) * 200);
  EXPECT_GT(decoded, std::size(clients) * 150);
}

TEST(SnapshotSharedFrame, HeldSnapshotsShareTheFrameAndOlderThanTheAckAreLetGo) {
  testing::ReplicatedArena arena(7);
  for (uint16_t p = 0; p < 8; ++p) arena.spawn_tank(p);
  // Bullets flying straight: predicted exactly, so held as the frame says.
  for (int i = 0; i < 400; ++i) arena.spawn_bullet({arena.uniform(0, 3000), arena.uniform(0, 3000)}, 0.0f, 1);
  SnapshotSender sender(arena.registry);
  std::optional<uint32_t> ack;
  size_t frame_bytes = 0;
  for (int step = 0; step < 40; ++step) {
    arena.step(1.0f / 30, 2, 1e9f, 1e9f);
    const auto frame =
        std::make_shared<const SnapshotFrame>(arena.registry, capture(arena.world, arena.registry, arena.tick));
    sender.encode(frame, ack, 1 << 16, {0, 0});
    frame_bytes = frame->entities().size() * sizeof(EntityState);
    // Acks ten snapshots behind, for the first thirty; then none.
    if (step < 30 && sender.last_sequence() > 10) ack = sender.last_sequence() - 10;
  }
  ASSERT_TRUE(ack);
  EXPECT_EQ(sender.sent_state(*ack - 1), nullptr) << "older than the newest ack: no baseline any more";
  EXPECT_NE(sender.sent_state(*ack), nullptr);
  EXPECT_EQ(sender.held_count(), sender.last_sequence() - *ack + 1);
  // Nothing is left out with a roomy body: each held snapshot is its frame,
  // with nothing of its own beyond its bookkeeping.
  EXPECT_LT(sender.held_bytes(), frame_bytes / 4);
}

}  // namespace
}  // namespace zk
