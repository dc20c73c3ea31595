/*
 * Exercises the entity store from handles up to resources: spawning and despawning, component
 * pools, views that join several pools, and values stored once per type. Tests mostly work on a
 * bare World; only the missing-resource test needs an App, because the message must name the
 * system that was running. The views are compared with sets or counts worked out independently of
 * the pools.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace zk {
namespace {

struct Pos {
  float x = 0, y = 0;
};
struct Vel {
  float dx = 0, dy = 0;
};
struct Tag {};

TEST(Entities, DespawnedIdIsInvalidAndIndexReturnsWithNewGeneration) {
  World w;
  Entity a = w.spawn();
  EXPECT_TRUE(w.valid(a));
  w.despawn(a);
  EXPECT_FALSE(w.valid(a));
  Entity b = w.spawn();
  // The freed index is handed out again, so only the generation tells the new entity from the old
  // handle.
  EXPECT_EQ(b.index, a.index);
  EXPECT_EQ(b.generation, a.generation + 1);
  EXPECT_TRUE(w.valid(b));
  EXPECT_FALSE(w.valid(a)) << "the old handle must stay stale after its index is reused";
  EXPECT_FALSE(w.valid(null_entity));
}

TEST(Components, InsertGetRemoveAndSwapRemoveKeepsOthers) {
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < 5; ++i) es.push_back(w.spawn(Pos{float(i), 0}));
  w.remove<Pos>(es[1]);  // swap-remove moves the last one into slot 1
  EXPECT_FALSE(w.has<Pos>(es[1]));
  // Entity 4 matters most here: its component was moved, so a lookup still using its old slot
  // would fail.
  for (int i : {0, 2, 3, 4}) {
    ASSERT_NE(w.get<Pos>(es[i]), nullptr);
    EXPECT_EQ(w.get<Pos>(es[i])->x, float(i));
  }
  w.insert(es[0], Pos{42, 1});  // replaces, no second copy
  // Five were spawned and one removed, so a replacing insert leaves 4.
  EXPECT_EQ(w.pool<Pos>().size(), 4u);
  EXPECT_EQ(w.component<Pos>(es[0]).x, 42);
  w.despawn(es[3]);
  EXPECT_EQ(w.pool<Pos>().size(), 3u);
  EXPECT_EQ(w.get<Pos>(es[3]), nullptr);
}

TEST(Views, VisitExactlyTheMatchingEntitiesWithExclusion) {
  World w;
  std::set<uint32_t> want_pv, want_pv_not_tag;
  // The want sets hold multiples of 6 (17 entities, 0 to 96), and without Tag those that are not
  // also multiples of 30 (13 entities).
  for (uint32_t i = 0; i < 100; ++i) {
    Entity e = w.spawn();
    if (i % 2 == 0) w.insert(e, Pos{float(i), 0});
    if (i % 3 == 0) w.insert(e, Vel{1, 0});
    if (i % 5 == 0) w.insert(e, Tag{});
    if (i % 2 == 0 && i % 3 == 0) {
      want_pv.insert(e.index);
      if (i % 5 != 0) want_pv_not_tag.insert(e.index);
    }
  }
  std::set<uint32_t> got;
  w.view<Pos, Vel>().each([&](Entity e, Pos& p, Vel& v) {
    got.insert(e.index);
    p.x += v.dx;
  });
  EXPECT_EQ(got, want_pv);
  got.clear();
  for (auto [e, p, v] : w.view<const Pos, Vel>(exclude<Tag>)) {
    got.insert(e.index);
    EXPECT_EQ(v.dx, 1);
    // A fresh world hands out indices from 0 in spawn order, so x began equal to e.index, and the
    // first pass added dx = 1.
    EXPECT_EQ(p.x, float(e.index) + 1) << "each() must have written through the reference";
  }
  EXPECT_EQ(got, want_pv_not_tag);
  EXPECT_EQ(w.view<Pos>().count(), 50u);
}

TEST(Views, AlignedAndShuffledPoolsPairTheRightComponents) {
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < 300; ++i) es.push_back(w.spawn(Pos{float(i), 0}, Vel{float(i), 0}));
  // Swap-removes shuffle the tail of the Vel pool; blocks before it stay aligned.
  for (int i : {150, 10, 299, 200}) w.remove<Vel>(es[i]);
  w.remove<Pos>(es[70]);
  size_t visited = 0;
  w.view<Pos, Vel>().each([&](Entity e, Pos& p, Vel& v) {
    ++visited;
    EXPECT_EQ(p.x, v.dx) << "components of one entity must be paired, entity " << e.index;
    EXPECT_EQ(p.x, float(e.index));
  });
  // Four entities lost Vel and a different one, 70, lost Pos, so 295 still have both.
  EXPECT_EQ(visited, 300u - 5u);
}

TEST(Views, SingleNamesTheFault) {
  World w;
  w.spawn(Pos{1, 2});
  auto [e, p] = w.view<Pos>().single();
  EXPECT_EQ(p.y, 2);
  EXPECT_TRUE(w.valid(e));
  w.spawn(Pos{3, 4});
  // The death check runs the statement in a child process and matches its stderr against the
  // pattern, so this world lives on.
  EXPECT_DEATH(w.view<Pos>().single(), "expected exactly one entity with .*Pos.*found 2");
}

struct Missing {};

TEST(Resources, MissingResourceNamesSystemAndType) {
  App app;
  app.add_system(Stage::update, "needs_missing", [](World& w) { w.resource<Missing>(); });
  EXPECT_DEATH(app.update(), "system `needs_missing` needs the resource `.*Missing`");
}

TEST(Resources, InsertReplaceAndInit) {
  World w;
  EXPECT_EQ(w.get_resource<int>(), nullptr);
  w.insert_resource(5);
  // A default int would be 0, so reading 5 afterwards shows that nothing was overwritten.
  w.init_resource<int>();  // keeps the existing value
  EXPECT_EQ(w.resource<int>(), 5);
  w.insert_resource(7);
  EXPECT_EQ(w.resource<int>(), 7);
  w.remove_resource<int>();
  EXPECT_FALSE(w.has_resource<int>());
}

}  // namespace
}  // namespace zk
