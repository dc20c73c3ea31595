// The real tank, weapons and combat registrations, through capture and apply.
#include "replication/registry.h"

#include "combat/plugin.h"
#include "engine/app.h"
#include "replication/arena.h"
#include "tank/plugin.h"
#include "weapons/plugin.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

// Checks the replication registry from declaration to use: which fields each kind has and in what
// order, how capture quantizes a world into a state sorted by net id, and how apply writes such a
// state into another world. Most tests take a ReplicatedArena's registry as the reference and
// compare fields, fingerprints or captured values against it. Field order matters throughout,
// because predictors and raw values are addressed by index. The apply tests first attach spawn or
// despawn hooks to the bullet kind, then look at both the hook calls and the resulting world.
TEST(Registry, ModulesDeclareTheirFields) {
  testing::ReplicatedArena arena(1);
  const KindLayout* tank = arena.registry.kind(arena.registry.kind_id(tank_body_kind));
  const KindLayout* bullet = arena.registry.kind(arena.registry.kind_id(bullet_kind));
  ASSERT_TRUE(tank && bullet);
  std::vector<std::string> tank_fields, bullet_fields;
  for (const FieldLayout& f : tank->fields) tank_fields.push_back(f.name);
  for (const FieldLayout& f : bullet->fields) bullet_fields.push_back(f.name);
  EXPECT_EQ(tank_fields,
            (std::vector<std::string>{"position.x", "position.y", "rotation", "velocity.x", "velocity.y",
                                      "angular velocity", "player", "turret angle", "health", "shielded"}));
  EXPECT_EQ(bullet_fields,
            (std::vector<std::string>{"position.x", "position.y", "velocity.x", "velocity.y", "player"}));
  // A predictor is the index of another field in the same kind: position.x at 0 names 3, which is
  // velocity.x in the list above. Inserting a field before the velocities shifts these numbers.
  EXPECT_EQ(tank->fields[0].predictor, 3);
  EXPECT_EQ(tank->fields[1].predictor, 4);
  EXPECT_EQ(tank->fields[2].predictor, 5);  // rotation by angular velocity
  // Bullets have no rotation, so their velocity.x sits at index 2 instead of 3.
  EXPECT_EQ(bullet->fields[0].predictor, 2);
}

TEST(Registry, ThePluginsRegisterTheirKinds) {
  App app;
  app.add_plugin(TankPlugin{});
  app.add_plugin(WeaponsPlugin{});
  app.add_plugin(CombatPlugin{});
  const auto& registry = app.world().resource<ReplicationRegistry>();
  testing::ReplicatedArena arena(1);
  EXPECT_EQ(registry.kind_count(), 2u);
  // Equal fingerprints show that the plugins declare the same layout as the arena the other tests
  // rely on.
  EXPECT_EQ(registry.fingerprint(), arena.registry.fingerprint());
}

TEST(Registry, FingerprintFollowsWhatIsDeclared) {
  testing::ReplicatedArena a(1), b(2);
  EXPECT_EQ(a.registry.fingerprint(), b.registry.fingerprint());
  // No field changes here, so the tick rate by itself must alter the fingerprint.
  b.registry.set_tick_rate(30);
  EXPECT_NE(a.registry.fingerprint(), b.registry.fingerprint());
  // The same fields in another plugin order read differently.
  ReplicationRegistry swapped;
  register_weapons_replication(swapped);
  register_tank_replication(swapped);
  EXPECT_NE(a.registry.fingerprint(), swapped.fingerprint());
}

// A handle reads its own field of its own kind, dequantized, and nothing of
// another kind; a field nobody declared is no handle at all.
TEST(Registry, FieldHandlesReadTheirFieldAndOnlyOfTheirKind) {
  testing::ReplicatedArena arena(4);
  const Entity tank = arena.spawn_tank(7);
  const Entity bullet = arena.spawn_bullet({10.0f, 20.0f}, 0.0f, 3);
  // Both coordinates are whole eighths of a pixel (123.5 * 8 = 988, -40.25 * 8 = -322), so they
  // survive quantization and can be compared exactly.
  arena.world.component<Transform>(tank).translation = glm::vec3(123.5f, -40.25f, 1.0f);
  const SnapshotState state = capture(arena.world, arena.registry, 1);
  const EntityState& t = *state.find(arena.world.component<Replicated>(tank).net_id);
  const EntityState& b = *state.find(arena.world.component<Replicated>(bullet).net_id);
  const FieldHandle x = arena.registry.field(tank_body_kind, "position.x");
  const FieldHandle player = arena.registry.field(tank_body_kind, "player");
  EXPECT_EQ(x.read(t), 123.5f);
  EXPECT_EQ(arena.registry.field(tank_body_kind, "position.y").read(t), -40.25f);
  EXPECT_EQ(player.read(t), 7.0f);
  // position.x is field 0 in both kinds, so a handle that went by index without checking the kind
  // would return the bullet's 10 here.
  EXPECT_EQ(x.read(b), std::nullopt) << "a bullet is not a tank";
  EXPECT_EQ(x.read_or(b, -1.0f), -1.0f);
  EXPECT_EQ(arena.registry.field(bullet_kind, "player").read(b), 3.0f);
  // An unknown name ends the process with a message, so these lookups run as death tests.
  EXPECT_DEATH(arena.registry.field(tank_body_kind, "colour"), "has no field `colour`");
  EXPECT_DEATH(arena.registry.field("boat", "position.x"), "no replicated kind `boat`");
}

TEST(Registry, CaptureReadsTheEntitiesSortedByNetId) {
  testing::ReplicatedArena arena(3);
  // The tank is spawned first but gets the higher id, so spawn order and id order disagree and the
  // sort is really tested.
  arena.next_net_id = 50;
  const Entity late = arena.spawn_tank(7);
  arena.next_net_id = 10;
  const Entity bullet = arena.spawn_bullet({100.0f, -20.5f}, 0.0f, 7);
  arena.world.spawn(Transform{});  // not replicated
  arena.world.component<Transform>(late).translation = {12.5f, -3.0f, 1.0f};
  // The turret is the tank's first child; its angle is captured as a field of the tank, not as an
  // entity of its own.
  arena.world.component<Transform>(arena.world.component<Children>(late).list[0]).set_rotation_z(-1.5707964f);

  const SnapshotState s = capture(arena.world, arena.registry, 99);
  EXPECT_EQ(s.tick, 99u);
  ASSERT_EQ(s.entities.size(), 2u);
  EXPECT_EQ(s.entities[0].net_id, 10u);
  EXPECT_EQ(s.entities[0].kind, arena.registry.kind_id(bullet_kind));
  // Positions are held in eighths of a pixel: 100 * 8 = 800 and -20.5 * 8 = -164.
  EXPECT_EQ(s.entities[0].values[0], 800);   // x 100 px
  EXPECT_EQ(s.entities[0].values[1], -164);  // y -20.5 px
  // Index 3 is the bullet's velocity.y: angle 0 flies along +y at 950, held in quarters.
  EXPECT_EQ(s.entities[0].values[3], 950 * 4);
  EXPECT_EQ(s.entities[1].net_id, 50u);
  EXPECT_EQ(s.entities[1].values[0], 100);
  EXPECT_EQ(s.entities[1].values[1], -24);
  EXPECT_EQ(s.entities[1].values[6], 7);
  // A full turn is 65536 steps, and -90 degrees wraps to 270: 65536 * 3 / 4 = 49152.
  EXPECT_EQ(s.entities[1].values[7], 49152);  // turret a quarter turn clockwise
  (void)bullet;
}

TEST(Registry, AppliedStateCapturesBackExactly) {
  testing::ReplicatedArena server(4), client(4);
  for (uint16_t p = 0; p < 5; ++p) {
    server.spawn_tank(p);
    client.spawn_tank(p);
  }
  // Only the server advances, so the client's tanks are out of date and apply has to overwrite
  // them.
  for (int i = 0; i < 30; ++i) server.step(1.0f / 30, 2, 0.2f);
  const SnapshotState s = capture(server.world, server.registry, server.tick);
  // The client has the tanks but none of the bullets yet: those go to on_spawn.
  std::vector<uint32_t> spawned;
  client.registry.declare_kind(bullet_kind).on_spawn([&](World& w, uint32_t id, const EntityState& es) {
    spawned.push_back(id);
    // The hook supplies the components with default values; apply must then fill in the fields, or
    // the capture below would differ.
    return w.spawn(Replicated{id, es.kind}, Transform{}, Velocity{}, PlayerNumber{}, EntityColor::hue_shift(0, 0));
  });
  apply(client.world, client.registry, s);
  EXPECT_EQ(spawned.size(), server.bullets().size());
  // Without bullets in the state the spawn path would go untested and the test would still pass.
  EXPECT_GT(spawned.size(), 0u);
  EXPECT_EQ(capture(client.world, client.registry, server.tick), s);
}

TEST(Registry, ApplyDespawnsWhatTheStateNoLongerHas) {
  testing::ReplicatedArena arena(5);
  const Entity kept = arena.spawn_tank(1);
  const Entity gone = arena.spawn_tank(2);
  // Taken before apply, since the tank's child list can't be read once the tank is gone.
  const Entity turret_of_gone = arena.world.component<Children>(gone).list[0];
  const Entity hooked = arena.spawn_bullet({0, 0}, 0, 2);
  std::vector<Entity> despawned;
  arena.registry.declare_kind(bullet_kind).on_despawn([&](World& w, Entity e) {
    despawned.push_back(e);
    // The hook removes the entity itself, besides recording it.
    w.despawn(e);
  });
  SnapshotState s = capture(arena.world, arena.registry, 1);
  // Entities are sorted by net id and `kept` was spawned first, so index 0 is its record; the
  // second tank and the bullet are dropped.
  s.entities.erase(s.entities.begin() + 1, s.entities.end());  // only the first tank stays
  apply(arena.world, arena.registry, s);
  EXPECT_TRUE(arena.world.valid(kept));
  EXPECT_FALSE(arena.world.valid(gone));
  EXPECT_FALSE(arena.world.valid(turret_of_gone));  // the whole tank goes
  // The bullet's hook ran once, and not for the removed tank, which is of another kind.
  EXPECT_EQ(despawned, std::vector<Entity>{hooked});
}

}  // namespace
}  // namespace zk
