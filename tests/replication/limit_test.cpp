// A world of more entities than a client holds (max_replicated_entities), far
// more than one body carries: every body is one the receiver accepts, the
// client never holds more than the limit, the nearest come first, and as
// entities go away the others come in their place until the client holds the
// whole world.
#include "replication/snapshot_codec.h"

#include "replication/arena.h"
#include "replication/lossy_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>

namespace zk {
namespace {

using Datagram = std::vector<uint8_t>;

constexpr size_t budget = 1168;
constexpr size_t world_size = 6000;  // 1.5 times the limit, about sixty bodies' worth

// Still bullets strewn over the arena, net ids 1..n; ids of those within
// `near` px of the origin, the client's viewpoint, go to `nearest`.
SnapshotState strewn_bullets(const ReplicationRegistry& registry, std::mt19937& rng, std::vector<uint32_t>& nearest) {
  const uint16_t kind = registry.kind_id(bullet_kind);
  const KindLayout& layout = *registry.kind(kind);
  std::uniform_real_distribution<float> at(-4000.0f, 4000.0f);
  SnapshotState s;
  for (uint32_t id = 1; id <= world_size; ++id) {
    EntityState e{id, kind, uint8_t(layout.fields.size()), {}};
    const glm::vec2 p(at(rng), at(rng));
    e.values[size_t(layout.position_x)] = layout.fields[size_t(layout.position_x)].quantizer.quantize(p.x);
    e.values[size_t(layout.position_y)] = layout.fields[size_t(layout.position_y)].quantizer.quantize(p.y);
    e.values[4] = 7;  // the player
    if (glm::length(p) < 400.0f) nearest.push_back(id);
    s.entities.push_back(e);
  }
  return s;
}

struct Case {
  const char* name;
  testing::LossyChannel<Datagram>::Settings down;
  testing::LossyChannel<uint32_t>::Settings up;
};

TEST(SnapshotLimit, MoreEntitiesThanAClientHoldsWaitByPriorityAndAllComeAsOthersGo) {
  const Case cases[] = {
      {"a clean link, acks a snapshot late", {0.0, 0.0, 0}, {0.0, 0.0, 0}},
      {"loss, duplicates and reordering both ways", {0.2, 0.1, 3}, {0.2, 0.1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ReplicatedArena arena(5);
    std::mt19937 rng(11);
    std::vector<uint32_t> nearest;
    SnapshotState world = strewn_bullets(arena.registry, rng, nearest);
    ASSERT_GT(nearest.size(), 10u);
    testing::LossyChannel<Datagram> down(21, c.down);
    testing::LossyChannel<uint32_t> up(22, c.up);
    SnapshotSender sender(arena.registry);
    SnapshotReceiver receiver(arena.registry);
    std::optional<uint32_t> ack;
    size_t most_held = 0, rejected = 0, full_at = 0;
    std::optional<SnapshotState> shown;       // the newest state the client decoded
    std::map<uint32_t, SnapshotState> truth;  // sequence -> what the sender says the client holds after it

    auto exchange = [&](int step) {
      world.tick += 2;
      const Datagram body = sender.encode(world, ack, budget, {0, 0});
      EXPECT_LE(body.size(), budget);
      const SnapshotState& held = *sender.sent_state(sender.last_sequence());
      EXPECT_LE(held.entities.size(), max_replicated_entities);
      truth[sender.last_sequence()] = held;
      down.send(body);
      for (const Datagram& d : down.step()) {
        auto got = receiver.decode(d);
        if (!got) {
          // The only failure a well-formed body may meet: its baseline is gone.
          EXPECT_NE(got.error().message.find("which is not held"), std::string::npos) << got.error().message;
          ++rejected;
          continue;
        }
        EXPECT_EQ(got->state, truth.at(got->sequence)) << "sequence " << got->sequence;
        most_held = std::max(most_held, got->state.entities.size());
        if (got->newest) shown = got->state;
        if (!full_at && got->state.entities.size() == max_replicated_entities) full_at = size_t(step);
        up.send(*receiver.newest_sequence());
      }
      for (uint32_t a : up.step()) ack = std::max(ack.value_or(0), a);
    };

    // The world as it is: the client fills up to the limit and no further.
    int step = 0;
    for (; step < 300; ++step) exchange(step);
    EXPECT_EQ(most_held, max_replicated_entities);
    EXPECT_GT(full_at, 30u) << "a body carries about a hundred";
    ASSERT_TRUE(shown);
    for (uint32_t id : nearest) EXPECT_TRUE(shown->find(id)) << "the nearest come first: " << id;

    // A few go each snapshot, held or not, down to half the limit.
    while (world.entities.size() > max_replicated_entities / 2) {
      for (int k = 0; k < 40; ++k)
        world.entities.erase(world.entities.begin() +
                             std::ptrdiff_t(std::uniform_int_distribution<size_t>(0, world.entities.size() - 1)(rng)));
      exchange(step++);
    }
    // Then everything left comes within a bounded time.
    const int settled_by = step + 200;
    while (step < settled_by && !(shown && shown->entities == world.entities)) exchange(step++);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->entities, world.entities) << "the client holds the whole world";
    EXPECT_LE(most_held, max_replicated_entities);
    if (c.down.loss == 0.0) {
      EXPECT_EQ(rejected, 0u);
    }
  }
}

// Entities no body can name (a net id past the id words' 31 bits, a kind no
// one registered) are left out, as if they were not there, and counted; the
// rest go as usual.
TEST(SnapshotLimit, EntitiesNoBodyCanNameAreLeftOut) {
  testing::ReplicatedArena arena(6);
  arena.spawn_tank(1);
  SnapshotState now = capture(arena.world, arena.registry, 10);
  const EntityState tank = now.entities[0];
  for (auto [id, kind] : {std::pair{1u << 31, tank.kind}, {UINT32_MAX, tank.kind}, {tank.net_id + 1, uint16_t(999)}}) {
    EntityState e = tank;
    e.net_id = id;
    e.kind = kind;
    now.entities.push_back(e);
  }
  std::sort(now.entities.begin(), now.entities.end(),
            [](const EntityState& a, const EntityState& b) { return a.net_id < b.net_id; });
  SnapshotSender sender(arena.registry);
  SnapshotReceiver receiver(arena.registry);
  const auto got = receiver.decode(sender.encode(now, std::nullopt, budget, {0, 0}));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(sender.last_unsendable(), 3u);
  ASSERT_EQ(got->state.entities.size(), 1u);
  EXPECT_EQ(got->state.entities[0], tank);
  EXPECT_EQ(got->state, *sender.sent_state(1));
}

// A viewpoint that is no number ranks as the origin does: the same bytes.
TEST(SnapshotLimit, AViewpointThatIsNoNumberRanksAsTheOrigin) {
  testing::ReplicatedArena arena(7);
  for (uint16_t p = 0; p < 64; ++p) arena.spawn_tank(p);
  for (int i = 0; i < 30; ++i) arena.step(1.0f / 30, 2, 0.2f, 5.0f);
  const SnapshotState now = capture(arena.world, arena.registry, arena.tick);
  SnapshotSender origin(arena.registry);
  const auto expected = origin.encode(now, std::nullopt, 300, {0, 0});
  ASSERT_GT(origin.last_deferred(), 0u) << "a body that must choose";
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (glm::vec2 viewer : {glm::vec2(nan, 0), glm::vec2(0, nan), glm::vec2(inf, -inf), glm::vec2(-inf, 5)}) {
    SnapshotSender sender(arena.registry);
    EXPECT_EQ(sender.encode(now, std::nullopt, 300, viewer), expected) << viewer.x << ", " << viewer.y;
  }
}

}  // namespace
}  // namespace zk
