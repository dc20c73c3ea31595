// What the server tells of the game (feature bit 4), and to whom: GameRules
// once a join that took the bit up counted, before its first snapshot; Kill
// to every such player; nothing new to anyone else. And how both ends read
// the tank body's new fields.
#include "server/combat_test.h"

#include "arena/arena.h"
#include "combat/replication.h"
#include "server/combat.h"
#include "weapons/replication.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zk {
namespace {

using namespace test;

constexpr uint32_t todays_client = arena_feature_layout | arena_feature_controls;
constexpr uint32_t game_client = todays_client | arena_feature_game;

TEST(GameMessages, OnlyAPlayerWhoTookUpTheGameWhereItIsOfferedIsToldOfIt) {
  struct Case {
    const char* what;
    uint32_t offered;
    uint32_t taken_up;
    bool told;
  } cases[] = {
      {"takes up the game", server_features, game_client, true},
      {"today's client", server_features, todays_client, false},
      {"takes up nothing", server_features, 0, false},
      {"asks for the game where it is not offered", server_features & ~arena_feature_game, game_client, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerFeed feed(c.offered);
    const size_t shooter = join_with(feed, game_client);
    const size_t i = join_with(feed, c.taken_up);
    const size_t four_messages = feed.connect();  // knows nothing past Connect: never joins
    ticks(feed, 4);
    const Player& player = player_of(feed, i);
    const std::vector<GameRules> rules = feed.peer(i).all<GameRules>();
    if (c.told) {
      ASSERT_EQ(rules.size(), 1u);
      EXPECT_EQ(rules[0], game_rules_for(player));
      EXPECT_EQ(rules[0].resume, player.resume_key);
      EXPECT_NE(rules[0].resume, 0u);
      EXPECT_EQ(rules[0].max_health, 100);
      EXPECT_EQ(rules[0].bullet_damage, 25);
      EXPECT_EQ(rules[0].respawn_ms, 3000);
      EXPECT_EQ(rules[0].protection_ms, 1500);
      const ArenaBounds walls = shared_arena_bounds();
      EXPECT_EQ(glm::vec2(rules[0].min_x, rules[0].min_y), walls.min);
      EXPECT_EQ(glm::vec2(rules[0].max_x, rules[0].max_y), walls.max);
      const auto& tags = feed.peer(i).tags;
      const auto rules_at = std::find(tags.begin(), tags.end(), tag_of<GameRules>());
      const auto first_snapshot = std::find(tags.begin(), tags.end(), tag_of<Snapshot>());
      ASSERT_NE(first_snapshot, tags.end());
      EXPECT_LT(rules_at, first_snapshot) << "the rules before the first snapshot";
    } else {
      EXPECT_TRUE(rules.empty());
    }
    // This player's tank is destroyed: told as Kill, or not at all.
    place(feed, tank_of(feed, shooter), {-700.0f, 700.0f});
    place(feed, tank_of(feed, i), {1000.0f, -900.0f});
    if (Health* h = feed.world().get<Health>(tank_of(feed, i))) h->value = bullet_damage;
    fire(feed, {1000.0f, -1060.0f}, up, player_of(feed, shooter).number);
    const bool game = c.offered & arena_feature_game;
    // In the sandbox it bounces off and flies on.
    if (game) {
      ASSERT_GT(until_no_bullets(feed, 120), 0);
    } else {
      ticks(feed, 30);
    }
    ticks(feed, 2);
    EXPECT_EQ(feed.world().has<Destroyed>(tank_of(feed, i)), game) << "the rules hold where the game is offered";
    const std::vector<Kill> kill{Kill{player_of(feed, shooter).number, player.number}};
    EXPECT_EQ(feed.peer(shooter).all<Kill>(), game ? kill : std::vector<Kill>{});
    EXPECT_EQ(feed.peer(i).all<Kill>(), c.told ? kill : std::vector<Kill>{});
    // Nothing of tags 5..8 to anyone who did not take them up, and every
    // message decoded.
    for (size_t p : {i, four_messages}) {
      if (p == i && c.told) continue;
      for (uint32_t tag : feed.peer(p).tags) EXPECT_LT(tag, tag_of<GameRules>()) << "peer " << p;
      EXPECT_EQ(feed.peer(p).undecodable, 0u);
    }
    EXPECT_EQ(feed.peer(four_messages).tags,
              (std::vector<uint32_t>{tag_of<ConnectAck>(), tag_of<SpawnEntity>(), tag_of<Announce>()}));
  }
}

// The tank body ends with the combat's two fields, after the weapons' turret
// angle; whatever reads snapshots declares them the same way (the bots, the
// client: both register the same modules in this order).
TEST(GameMessages, TheTankBodyCarriesHealthAndProtectionLast) {
  ServerFeed feed;
  const ReplicationRegistry& server = feed.world().resource<ReplicationRegistry>();
  const KindLayout& tank = *server.kind(server.kind_id(tank_body_kind));
  ASSERT_GE(tank.fields.size(), 3u);
  const size_t n = tank.fields.size();
  EXPECT_EQ(tank.fields[n - 3].name, "turret angle");
  EXPECT_EQ(tank.fields[n - 2].name, "health");
  EXPECT_EQ(tank.fields[n - 1].name, "shielded");
  ReplicationRegistry reader;
  register_tank_replication(reader);
  register_weapons_replication(reader);
  register_combat_replication(reader);
  EXPECT_EQ(reader.fingerprint(), server.fingerprint());
  // Offering the game or not, the server reads snapshots alike.
  ServerFeed sandbox(server_features & ~arena_feature_game);
  EXPECT_EQ(sandbox.world().resource<ReplicationRegistry>().fingerprint(), server.fingerprint());
}

// On a client the fields are read, never applied: a state that says a tank is
// destroyed and protected changes nothing of a client's entity but what the
// other fields say.
TEST(GameMessages, ApplyingADestroyedTankOnAClientOnlyMovesIt) {
  ReplicationRegistry registry;
  register_tank_replication(registry);
  register_weapons_replication(registry);
  register_combat_replication(registry);
  World world;
  const uint16_t kind = registry.kind_id(tank_body_kind);
  const Entity tank = world.spawn(Replicated{7, kind}, Transform::from_xyz(0, 0, 1), Velocity{}, PlayerNumber{2});
  const KindLayout& layout = *registry.kind(kind);
  EntityState e{7, kind, uint8_t(layout.fields.size()), {}};
  auto set = [&](const char* field, float v) {
    const int f = layout.field_index(field);
    ASSERT_GE(f, 0) << field;
    e.values[size_t(f)] = layout.fields[size_t(f)].quantizer.quantize(v);
  };
  set("position.x", 120.0f);
  set("player", 2.0f);
  set("health", 0.0f);
  set("shielded", 1.0f);
  apply(world, registry, SnapshotState{10, {e}});
  ASSERT_TRUE(world.valid(tank));
  EXPECT_FALSE(world.has<Health>(tank));
  EXPECT_FALSE(world.has<SpawnProtection>(tank));
  EXPECT_FALSE(world.has<Destroyed>(tank));
  EXPECT_FLOAT_EQ(world.component<Transform>(tank).translation.x, 120.0f);
  EXPECT_EQ(registry.field(tank_body_kind, "health").read_or(e, -1.0f), 0.0f);
  EXPECT_EQ(registry.field(tank_body_kind, "shielded").read_or(e, -1.0f), 1.0f);
}

}  // namespace
}  // namespace zk
