/*
 * Exercises the command queue: commands() records spawns, inserts, removals and despawns, and they
 * change the world only when the queue is applied, in the order they were issued. An App applies
 * it at the end of a stage; tests on a bare World must call apply_commands() themselves. Calls
 * made directly on the World, such as spawn() and add_child(), act at once and serve as setup.
 * Entities are checked both when a command is queued and when it is applied, and the death tests
 * cover each of these moments.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <string>

namespace zk {
namespace {

struct Health {
  int hp = 0;
};
struct Name {
  std::string s;
};

TEST(Commands, TakeEffectAtTheEndOfTheStageNotBefore) {
  App app;
  app.add_plugin(MinimalPlugins{});
  Entity spawned;
  // Both flags start at the wrong answer, so a reader that never runs fails the test.
  bool seen_in_same_stage = true, seen_in_next_stage = false;
  app.add_system(Stage::update, "spawner", [&](World& w) {
    if (w.resource<Time>().frame_count() != 1) return;
    // The string keeps its text on the heap, so the final comparison also shows that its ownership
    // survived the trip through the queue.
    spawned = w.commands().spawn(Health{10}, Name{"a long name that does not fit in SSO"}).id();
    EXPECT_TRUE(w.valid(spawned)) << "ids are reserved at once";
  });
  // Proves something only when it runs after the spawner, with the spawn already queued.
  app.add_system(Stage::update, "same_stage_reader", [&](World& w) {
    if (w.resource<Time>().frame_count() == 1) seen_in_same_stage = w.view<Health>().count() > 0;
  });
  app.add_system(Stage::post_update, "next_stage_reader", [&](World& w) {
    if (w.resource<Time>().frame_count() == 1) seen_in_next_stage = w.view<Health>().count() == 1;
  });
  app.update();
  EXPECT_FALSE(seen_in_same_stage);
  EXPECT_TRUE(seen_in_next_stage);
  EXPECT_EQ(app.world().component<Name>(spawned).s, "a long name that does not fit in SSO");
}

TEST(Commands, ApplyInIssueOrder) {
  World w;
  Entity e = w.spawn();
  auto cmd = w.commands();
  cmd.insert(e, Health{1});
  // Inserting a component the entity already has is allowed and replaces it. In order, hp goes 1,
  // 2, removed, 3; any other order would end differently.
  cmd.insert(e, Health{2});
  cmd.remove<Health>(e);
  cmd.insert(e, Health{3});
  EXPECT_FALSE(w.has<Health>(e));
  w.apply_commands();
  EXPECT_EQ(w.component<Health>(e).hp, 3);
}

TEST(Commands, BuilderWiresChildrenBeforeApplying) {
  World w;
  auto cmd = w.commands();
  Entity child = cmd.spawn(Transform::from_xyz(0, 10, 0)).id();
  // The child comes first because add_child() needs its id. The link is queued while neither
  // entity has its components yet.
  Entity parent = cmd.spawn(Transform::from_xyz(5, 0, 0)).add_child(child).id();
  w.apply_commands();
  EXPECT_EQ(w.parent_of(child), parent);
  ASSERT_NE(w.get<Children>(parent), nullptr);
  EXPECT_EQ(w.get<Children>(parent)->list, std::vector<Entity>{child});
}

TEST(Commands, DespawnWithChildrenRemovesTheSubtree) {
  World w;
  Entity root = w.spawn(Health{1});
  Entity mid = w.spawn(Health{2});
  Entity leaf = w.spawn(Health{3});
  Entity other = w.spawn(Health{4});
  w.add_child(root, mid);
  w.add_child(mid, leaf);
  w.commands().despawn_recursive(root);
  // Queuing changes nothing yet; the walk down to the leaf happens on apply.
  EXPECT_TRUE(w.valid(leaf));
  w.apply_commands();
  EXPECT_FALSE(w.valid(root));
  EXPECT_FALSE(w.valid(mid));
  EXPECT_FALSE(w.valid(leaf));
  EXPECT_TRUE(w.valid(other));
  EXPECT_EQ(w.view<Health>().count(), 1u);
}

TEST(Commands, PlainDespawnDetachesFromParentAndOrphansChildren) {
  World w;
  Entity root = w.spawn();
  Entity mid = w.spawn();
  Entity leaf = w.spawn();
  w.add_child(root, mid);
  w.add_child(mid, leaf);
  w.commands().despawn(mid);
  w.apply_commands();
  // The pointer is used unchecked: root must keep its Children component even when the list
  // becomes empty.
  EXPECT_TRUE(w.get<Children>(root)->list.empty());
  EXPECT_TRUE(w.valid(leaf));
  EXPECT_EQ(w.parent_of(leaf), null_entity);
}

TEST(Commands, DespawnTwiceInOneStageIsAllowed) {
  World w;
  Entity e = w.spawn(Health{1});
  w.commands().despawn(e);
  // Accepted because e is still valid while queuing. When its turn comes e is already gone, and
  // this despawn must then do nothing.
  w.commands().despawn(e);
  w.apply_commands();
  EXPECT_FALSE(w.valid(e));
}

TEST(Commands, StaleEntityIsAProgrammerError) {
  World w;
  Entity e = w.spawn();
  w.despawn(e);
  // Dies while queuing, with no apply_commands() needed. Each death test runs its statement in a
  // child process, so the world here is unchanged for the next one.
  EXPECT_DEATH(w.commands().insert(e, Health{1}), "insert of .*Health on a despawned or unknown entity");
  EXPECT_DEATH(w.commands().despawn(e), "despawn of entity on a despawned or unknown entity");
}

TEST(Commands, InsertIntoEntityDespawnedEarlierInTheStageIsAProgrammerError) {
  World w;
  Entity e = w.spawn();
  w.commands().despawn(e);
  // Passes the check made while queuing, since e lives until the apply; only the second check,
  // during the apply, can catch it.
  w.commands().insert(e, Health{1});
  EXPECT_DEATH(w.apply_commands(), "queued insert of .*Health");
}

TEST(Commands, AWarmQueueReusesItsStorageAcrossManyFrames) {
  World w;
  for (int frame = 0; frame < 50; ++frame) {
    auto cmd = w.commands();
    for (int i = 0; i < 2000; ++i) cmd.spawn(Health{i}, Name{std::string(40, 'x')});
    w.apply_commands();
    // Despawning through the queue leaves the view's storage alone while it is being walked; the
    // entities go in the apply that follows.
    w.view<Health>().each([&](Entity e, Health&) { w.commands().despawn(e); });
    w.apply_commands();
  }
  EXPECT_EQ(w.entity_count(), 0u);
}

}  // namespace
}  // namespace zk
