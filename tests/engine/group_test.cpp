/*
 * Checks that a group of components holds the right entities while a world changes around it. The
 * churn test drives two worlds and a plain map with the same random operations, then compares each
 * world's group with the map through a shared helper. The shorter tests cover writes made through
 * a group, despawning a tree, asking for the same group twice and claims that conflict. Group
 * handles are taken once and used again after later spawns, so a handle has to follow the world
 * rather than copy its state.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>

namespace zk {
namespace {

struct Pos {
  float x = 0;
};
struct Vel {
  float dx = 0;
};
struct Acc {
  float ax = 0;
};

// What each live entity should hold, kept beside the world.
struct Model {
  // An engaged optional means the entity holds that component, and the value inside is the last
  // one inserted.
  std::optional<Pos> pos;
  std::optional<Vel> vel;
  std::optional<Acc> acc;
};

// Every entity holding all the group's components is visited once, with its own
// components, and nothing else is.
template <typename... C, typename Has>
void expect_group_matches(World& w, const std::map<uint64_t, Model>& model, Has has_all) {
  // Asking for the group here also forms it if it does not exist yet, so a call made too early
  // would undo the late forming that the churn test wants.
  auto group = w.group<C...>();
  size_t expected = 0;
  for (const auto& [bits, m] : model) expected += has_all(m) ? 1 : 0;
  ASSERT_EQ(group.size(), expected);
  size_t seen = 0;
  // An ASSERT in this lambda leaves just the current visit, not the helper. The walk goes on,
  // `seen` falls short and the final count fails as well.
  group.each([&](Entity e, C&... c) {
    auto it = model.find(e.bits());
    ASSERT_NE(it, model.end()) << "a despawned entity in the group";
    ASSERT_TRUE(has_all(it->second));
    // The components are picked by type, so the order of C does not matter. C has to include
    // non-const Pos and Vel: a const one would be tied as a const reference, and this get would
    // not compile.
    ASSERT_EQ(std::get<Pos&>(std::tie(c...)).x, it->second.pos->x);
    ASSERT_EQ(std::get<Vel&>(std::tie(c...)).dx, it->second.vel->dx);
    // With two components there is no Acc& in the tuple, so this check has to be discarded at
    // compile time. A third component has to be Acc.
    if constexpr (sizeof...(C) == 3) {
      ASSERT_EQ(std::get<Acc&>(std::tie(c...)).ax, it->second.acc->ax);
    }
    EXPECT_TRUE(group.contains(e));
    ++seen;
  });
  EXPECT_EQ(seen, expected);
}

// Two worlds take the same seeded churn of spawns, inserts, replacements, removals
// and despawns (some through deferred commands); one has a group of (Pos, Vel),
// the other of (Pos, Vel, Acc), formed after the first entities already exist.
TEST(Groups, HoldExactlyTheEntitiesWithAllTheirComponentsThroughChurn) {
  // One model and one list of handles serve both worlds. That works because the same sequence of
  // spawns has to yield the same entity bits in each; if they drifted apart, lookups in the model
  // would fail.
  World w2, w3;
  std::map<uint64_t, Model> model;
  std::vector<Entity> live;
  // The fixed seed makes a failing step repeat on the next run.
  std::mt19937 rng(7);
  // No two steps share a value, and 6000 is small enough for a float to count exactly, so a stale
  // or swapped component shows up as a plain inequality.
  float next = 1;
  auto both = [&](auto&& op) {
    op(w2);
    op(w3);
  };
  for (int step = 0; step < 6000; ++step) {
    // By now many entities exist, so forming the group has to gather those that already match.
    if (step == 300) {
      w2.group<Pos, Vel>();
      w3.group<Pos, Vel, Acc>();
    }
    // Two of the eight kinds spawn and one despawns, so the population tends to grow. With nobody
    // alive the step is forced to spawn, and `e` stays null and unused.
    const int kind = live.empty() ? 0 : int(rng() % 8);
    const Entity e = live.empty() ? null_entity : live[rng() % live.size()];
    const float v = next++;
    const bool deferred = rng() % 4 == 0;
    switch (kind) {
      case 0:
      case 1: {
        Entity made = null_entity;
        both([&](World& w) { made = w.spawn(Pos{v}); });
        live.push_back(made);
        model[made.bits()].pos = Pos{v};
        break;
      }
      case 2:
        // Both arms of the conditional must be void, hence the cast on the direct insert.
        both([&](World& w) { deferred ? w.commands().insert(e, Vel{v}) : (void)w.insert(e, Vel{v}); });
        model[e.bits()].vel = Vel{v};
        break;
      case 3:
        both([&](World& w) { w.insert(e, Acc{v}); });
        model[e.bits()].acc = Acc{v};
        break;
      case 4:  // replacing a component leaves membership alone
        both([&](World& w) { w.insert(e, Pos{v}); });
        model[e.bits()].pos = Pos{v};
        break;
      case 5:
        // The chosen entity may have no Vel, so removing an absent component has to be harmless,
        // as the reset below is.
        both([&](World& w) { deferred ? w.commands().remove<Vel>(e) : w.remove<Vel>(e); });
        model[e.bits()].vel.reset();
        break;
      case 6:
        both([&](World& w) { w.remove<Pos>(e); });
        model[e.bits()].pos.reset();
        break;
      case 7:
        both([&](World& w) { deferred ? w.commands().despawn(e) : w.despawn(e); });
        model.erase(e.bits());
        live.erase(std::find(live.begin(), live.end(), e));
        break;
    }
    // Deferred commands land within their own step. Otherwise the model would be ahead of the
    // worlds, and a later step could pick an entity whose changes are still queued.
    both([](World& w) { w.apply_commands(); });
    // The first check falls on step 388 and the last on step 5917; the checks after the loop cover
    // the steps that remain.
    if (step >= 300 && step % 97 == 0) {
      expect_group_matches<Pos, Vel>(w2, model, [](const Model& m) { return m.pos && m.vel; });
      expect_group_matches<Pos, Vel, Acc>(w3, model, [](const Model& m) { return m.pos && m.vel && m.acc; });
    }
  }
  expect_group_matches<Pos, Vel>(w2, model, [](const Model& m) { return m.pos && m.vel; });
  expect_group_matches<Pos, Vel, Acc>(w3, model, [](const Model& m) { return m.pos && m.vel && m.acc; });
  // A view over the same pools still sees the same entities after the reordering.
  const size_t in_view = w2.view<Pos, Vel>().count();
  const size_t in_group = w2.group<Pos, Vel>().size();
  EXPECT_EQ(in_view, in_group);
}

// Entities whose index divides by three have no Vel and must stay untouched: number 3 keeps 3,
// while number 4 goes from 4 to 104.
TEST(Groups, WritesThroughTheGroupLandOnTheEntitysOwnComponents) {
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < 50; ++i) es.push_back(i % 3 ? w.spawn(Pos{float(i)}, Vel{1}) : w.spawn(Pos{float(i)}));
  auto g = w.group<Pos, const Vel>();
  g.each([](Pos& p, const Vel& v) { p.x += v.dx * 100; });
  for (int i = 0; i < 50; ++i) EXPECT_EQ(w.get<Pos>(es[i])->x, float(i) + (i % 3 ? 100 : 0)) << i;
}

TEST(Groups, DespawningATreeEmptiesTheGroupOfIt) {
  World w;
  auto g = w.group<Pos, Vel>();
  Entity root = w.spawn(Pos{1}, Vel{1});
  auto cmd = w.commands();
  // The id is usable before the commands are applied, which lets add_child name an entity that is
  // still queued.
  Entity child = cmd.spawn(Pos{2}, Vel{2}).id();
  cmd.add_child(root, child);
  Entity other = cmd.spawn(Pos{3}, Vel{3}).id();
  w.apply_commands();
  ASSERT_EQ(g.size(), 3u);
  w.despawn_recursive(root);
  EXPECT_EQ(g.size(), 1u);
  EXPECT_TRUE(g.contains(other));
  EXPECT_FALSE(g.contains(child));
}

TEST(Groups, AskingAgainInAnyOrderGivesTheSameGroup) {
  World w;
  w.spawn(Pos{1}, Vel{1});
  auto a = w.group<Pos, Vel>();
  // Neither the order nor the const makes a different group, so this is no second claim on the two
  // pools. The sum below is (1+1) + (2+2) = 6.
  auto b = w.group<const Vel, Pos>();
  w.spawn(Pos{2}, Vel{2});
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(b.size(), 2u);
  float sum = 0;
  b.each([&](const Vel& v, Pos& p) { sum += v.dx + p.x; });
  EXPECT_EQ(sum, 6);
}

TEST(GroupsDeathTest, APoolOwnedByAnotherGroupNamesBothGroups) {
  World w;
  w.group<Pos, Vel>();
  // The claims sit in lambdas because the commas between template arguments would split the
  // macro's arguments. Each one dies in a child process, so `w` keeps its single group for the
  // next claim.
  auto claim_vel_acc = [&] { w.group<Vel, Acc>(); };
  auto claim_all = [&] { w.group<Pos, Vel, Acc>(); };
  auto claim_twice = [&] { w.group<Acc, Acc>(); };
  EXPECT_DEATH(claim_vel_acc(),
               "group of \\(.*Vel, .*Acc\\) cannot own `.*Vel`, which the group of \\(.*Pos, .*Vel\\)");
  EXPECT_DEATH(claim_all(), "cannot own `.*Pos`");
  EXPECT_DEATH(claim_twice(), "names `.*Acc` twice");
}

}  // namespace
}  // namespace zk
