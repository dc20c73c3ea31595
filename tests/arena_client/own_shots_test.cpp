/*
 * Checks how bullets new in a server snapshot are paired with the shots already fired locally.
 * Each case hands both lists to match_shots and compares the pairs and the leftover server
 * bullets, order included. Nearness decides first; bullets near no local shot are then paired by
 * age.
 */
#include "arena_client/own_shots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zk {
namespace {

constexpr float tick = 1.0f / 60.0f;
// A local shot younger than this was fired after the snapshot's tick: one aged 0.10 s is three
// ticks too new to be in it.
constexpr float ahead = 0.15f;  // the own timeline nine ticks past the snapshot

const Entity a{1, 0}, b{2, 0}, c{3, 0};

struct Case {
  std::string what;
  // The last number of each shot is its age in seconds on the own timeline.
  std::vector<LocalShot> local;
  std::vector<ServerShot> fresh;
  std::vector<std::pair<uint32_t, Entity>> matched;
  // Server bullets without a local shot. Local leftovers are not reported: the last case leaves a
  // and c over and still expects this empty.
  std::vector<uint32_t> unmatched;
};

TEST(MatchShots, EachServerBulletIsTheLocalShotItIs) {
  // In the third case bullet 10 is far from both shots, so 11 takes b, 5 units away, before 10
  // gets a by age; hence 11 comes first in the expected pairs.
  const std::vector<Case> cases{
      {"straight on: the nearest, not the first fired",
       {{a, {100.0f, 0.0f}, 0.40f}, {b, {300.0f, 0.0f}, 0.30f}},
       {{10, {296.0f, 3.0f}}},
       {{10, b}},
       {}},
      {"bounced on the server, far from every shot here: the oldest fired early enough",
       {{a, {300.0f, 0.0f}, 0.30f}, {b, {200.0f, 0.0f}, 0.20f}},
       {{10, {305.0f, 0.0f}}, {11, {-400.0f, 250.0f}}},
       {{10, a}, {11, b}},
       {}},
      {"the straight one keeps its twin even when a bounced one comes first",
       {{a, {300.0f, 0.0f}, 0.30f}, {b, {200.0f, 0.0f}, 0.20f}},
       {{10, {-400.0f, 250.0f}}, {11, {205.0f, 0.0f}}},
       {{11, b}, {10, a}},
       {}},
      {"a shot fired here after the snapshot's tick is not the server's",
       {{a, {100.0f, 0.0f}, ahead - 3.0f * tick}},
       {{10, {-400.0f, 250.0f}}},
       {},
       {10}},
      {"nor is one fired long before it", {{a, {100.0f, 0.0f}, ahead + 0.6f}}, {{10, {-400.0f, 250.0f}}}, {}, {10}},
      {"a bullet fired by the server only", {}, {{10, {0.0f, 0.0f}}}, {}, {10}},
      {"every local shot is taken at most once",
       {{a, {0.0f, 0.0f}, 0.30f}},
       {{10, {2.0f, 0.0f}}, {11, {3.0f, 0.0f}}},
       {{10, a}},
       {11}},
      {"shots here that the server never fired stay unmatched",
       {{a, {0.0f, 0.0f}, 0.30f}, {b, {500.0f, 0.0f}, 0.25f}, {c, {900.0f, 0.0f}, 0.20f}},
       {{10, {502.0f, 0.0f}}},
       {{10, b}},
       {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const ShotMatching m = match_shots(k.local, k.fresh, ahead, tick);
    EXPECT_EQ(m.matched, k.matched);
    EXPECT_EQ(m.unmatched, k.unmatched);
  }
}

}  // namespace
}  // namespace zk
