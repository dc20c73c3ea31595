#include "arena_client/own_shots.h"

#include "arena_client/remote_entities.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "physics/components.h"
#include "replication/registry.h"
#include "tank/replication.h"
#include "weapons/bullet.h"
#include "weapons/replication.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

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

// A shot fired here and matched with the server's bullet 5, which the
// snapshot's replay drove to (400, 0), flying along x: a shot near that path
// flies on as it is; one that strayed (the server bounced it off a tank it
// flew through here) is put back on it; one the server retired goes.
struct StrayCase {
  const char* name;
  glm::vec2 local;
  bool in_snapshot;
  glm::vec2 after;  // where the shot is after the snapshot (unused when gone)
  bool kept;
};

class MatchedOwnShot : public testing::TestWithParam<StrayCase> {};

TEST_P(MatchedOwnShot, IsPutBackOnTheServersPathOnlyWhenItStrayed) {
  const StrayCase& k = GetParam();
  ReplicationRegistry registry;
  register_tank_replication(registry);
  register_weapons_replication(registry);
  World world;
  world.insert_resource(RemoteFields(registry));
  const Entity shot = world.spawn(Bullet{0.2f, 0.0f}, PlayerNumber{1}, Transform::from_xyz(k.local.x, k.local.y, 0.0f),
                                  Velocity{{0.0f, 900.0f}, 0.0f});
  OwnShots shots;
  shots.matched[5] = shot;
  shots.looked_at.insert(5);
  SnapshotState held{30, {}};
  if (k.in_snapshot) {
    const uint16_t kind = registry.kind_id(bullet_kind);
    EntityState e{5, kind, uint8_t(registry.kind(kind)->fields.size()), {}};
    e.values[size_t(registry.kind(kind)->field_index("player"))] = 1;
    held.entities.push_back(e);
  }
  const ReplayedBullets replayed{{5, TankReplay::FlyingBullet{{400.0f, 0.0f}, {900.0f, 0.0f}}}};
  match_own_bullets(world, shots, registry, 1, held, replayed, 0.1f);
  EXPECT_EQ(world.valid(shot), k.kept);
  EXPECT_EQ(shots.matched.count(5), k.kept ? 1u : 0u);
  if (!k.kept) return;
  EXPECT_LT(glm::distance(glm::vec2(world.get<Transform>(shot)->translation), k.after), 1e-3f);
  const bool moved = k.after != k.local;
  EXPECT_EQ(world.get<Velocity>(shot)->linvel, moved ? glm::vec2(900.0f, 0.0f) : glm::vec2(0.0f, 900.0f));
}

INSTANTIATE_TEST_SUITE_P(Table, MatchedOwnShot,
                         testing::Values(StrayCase{"on_its_path", {410.0f, 5.0f}, true, {410.0f, 5.0f}, true},
                                         StrayCase{"just_within", {400.0f, 29.0f}, true, {400.0f, 29.0f}, true},
                                         StrayCase{"strayed", {400.0f, 80.0f}, true, {400.0f, 0.0f}, true},
                                         StrayCase{"far_astray", {-300.0f, 600.0f}, true, {400.0f, 0.0f}, true},
                                         StrayCase{"retired_by_the_server", {400.0f, 0.0f}, false, {}, false}),
                         [](const testing::TestParamInfo<StrayCase>& p) { return std::string(p.param.name); });

// The fields the client reads are looked up once: a build whose plugins do
// not declare one stops there, instead of reading it as 0 in every snapshot.
TEST(RemoteFields, AFieldNobodyDeclaredStopsTheClientWhenItStarts) {
  ReplicationRegistry tanks_only;
  register_tank_replication(tanks_only);  // no weapons: no turret angle, no bullets
  EXPECT_DEATH(RemoteFields{tanks_only}, "turret angle");
  ReplicationRegistry both;
  register_tank_replication(both);
  register_weapons_replication(both);
  const RemoteFields fields(both);
  EntityState tank{
      1, both.kind_id(tank_body_kind), uint8_t(both.kind(both.kind_id(tank_body_kind))->fields.size()), {}};
  tank.values[size_t(both.kind(tank.kind)->field_index("player"))] = 4;
  EXPECT_EQ(read_remote_tank(fields, tank).player, 4);
  EXPECT_EQ(read_remote_bullet(fields, tank).player, 0) << "a tank read as a bullet gives nothing";
}

}  // namespace
}  // namespace zk
