// The joined client's picture of the game, headless, against a scripted server
// (real UDP on loopback) whose snapshots carry the two fields a game build
// adds to the tank body: walls once the rules come, a hit heard, a destroyed
// tank hidden with an explosion, the own tank held while down and back at its
// respawn; and nothing of it without the rules.
#include "arena_client/run_with_server.h"
#include "audio/sound_cue.h"
#include "messages/messages.h"
#include "networking/arena_stats.h"
#include "networking/connect.h"
#include "support/arena/game_fields.h"
#include "support/arena/scripted_arena_server.h"
#include "support/headless/headless_client.h"

#include "arena_client/arena_client.h"
#include "arena_client/own_tank.h"
#include "arena_client/remote_entities.h"
#include "arena_hud/game_view.h"
#include "physics/components.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace zk {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t features = arena_feature_snapshots | arena_feature_inputs | arena_feature_controls;
const GameRules rules{100, 25, 3000, 1500, -1500.0f, -1000.0f, 1500.0f, 1000.0f, 7};

struct GameJoined {
  test::ScriptedArenaServer server{features, test::declare_game_fields};
  test::HeadlessClient client;
  EventReader<SoundCue> cues;
  std::vector<SoundKind> heard;
  uint32_t tick = 100;
  int own_health = 100, other_health = 100;
  glm::vec2 own_at{0.0f, 0.0f};

  explicit GameJoined(bool with_rules) {
    // As a game build declares them, before the start-up looks them up.
    test::declare_game_fields(client.world().resource<ReplicationRegistry>());
    client.update();
    request_connect(client.world(), server.address());
    EXPECT_TRUE(test::run_until(
        client, server, [&] { return server.joined(); }, 5s))
        << "no Join came";
    if (with_rules) server.send_reliable(ServerMessage(rules));
    EXPECT_TRUE(run_for([&] { return client.world().resource<ArenaStats>().joined; }, 5s));
  }

  World& world() { return client.world(); }

  void send() {
    SnapshotState state{++tick, {server.tank(1, own_at, 1), server.tank(2, {300.0f, 0.0f}, 2)}};
    server.set(state.entities[0], "health", float(own_health));
    server.set(state.entities[1], "health", float(other_health));
    server.send_snapshot(state, {.last_input_tick = 0, .player = 1, .your_tank = 1, .controls = {}});
  }
  // Frames with a snapshot each, as a server sends them, until `done`.
  template <typename Done>
  bool run_for(Done done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      send();
      server.poll();
      client.update();
      for (const SoundCue& c : cues.read(world())) heard.push_back(c.kind);
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  void frames(int n) {
    int i = 0;
    run_for([&] { return ++i >= n; }, 10s);
  }
  bool heard_cue(SoundKind k) const { return std::find(heard.begin(), heard.end(), k) != heard.end(); }

  size_t walls() {
    size_t n = 0;
    world().view<const ArenaWall, const Collider>().each([&](const ArenaWall&, const Collider&) { ++n; });
    return n;
  }
  Entity other_body() {
    Entity found = null_entity;
    world().view<const Replicated, const Tank>().each([&](Entity e, const Replicated& r, const Tank&) {
      if (r.net_id == 2) found = e;
    });
    return found;
  }
  bool visible(Entity e) {
    const Visibility* v = world().valid(e) ? world().get<Visibility>(e) : nullptr;
    return v && v->visible;
  }
  const GameView::Tank* seen(uint32_t net_id) {
    for (const GameView::Tank& t : world().resource<GameView>().tanks)
      if (t.net_id == net_id) return &t;
    return nullptr;
  }
  glm::vec2 own_position() {
    const Entity body = world().resource<OwnTankState>().body;
    const Transform* t = world().valid(body) ? world().get<Transform>(body) : nullptr;
    return t ? glm::vec2(t->translation) : glm::vec2(NAN);
  }
};

TEST(GameView, WallsHitsDestructionAndRespawnAsTheSnapshotsTell) {
  GameJoined g(true);
  ASSERT_TRUE(g.world().resource<ArenaStats>().joined);
  ASSERT_TRUE(g.run_for([&] { return g.walls() == 4 && g.seen(2) && g.seen(1); }, 5s))
      << "the four walls from the rules' bounds, and both tanks seen";
  EXPECT_EQ(g.seen(2)->condition.health, 100);
  EXPECT_TRUE(g.seen(1)->own);

  g.other_health = 75;
  ASSERT_TRUE(g.run_for([&] { return g.heard_cue(SoundKind::tank_hit); }, 5s)) << "a hit heard";
  g.frames(20);
  EXPECT_EQ(g.seen(2)->condition.health, 75) << "as told, not blended between 100 and 75";
  EXPECT_EQ(std::count(g.heard.begin(), g.heard.end(), SoundKind::tank_hit), 1) << "one hit, one cue";
  EXPECT_FALSE(g.heard_cue(SoundKind::destroyed));
  EXPECT_TRUE(g.visible(g.other_body()));

  g.other_health = 0;
  ASSERT_TRUE(g.run_for([&] { return g.heard_cue(SoundKind::destroyed); }, 5s));
  g.frames(2);
  EXPECT_FALSE(g.visible(g.other_body())) << "a destroyed tank is not drawn";
  EXPECT_GE(g.world().view<ArenaEffect>().count(), 2u) << "the spark and the explosion";
  EXPECT_EQ(g.world().view<TankProxy>().count(), 0u) << "nothing to meet where a destroyed tank is";

  // The own tank down: the keys drive nothing, the gun is held.
  g.own_health = 0;
  ASSERT_TRUE(g.run_for([&] { return g.world().resource<GameView>().own_destroyed_at.has_value(); }, 5s));
  g.frames(3);
  const glm::vec2 down_at = g.own_position();
  g.client.keys().press(KeyCode::w);
  g.frames(40);
  EXPECT_LT(glm::length(g.own_position() - down_at), 1.0f) << "W pressed while destroyed";
  EXPECT_FALSE(g.visible(g.world().resource<OwnTankState>().body));
  const Entity gun = g.world().resource<OwnTankState>().gun;
  EXPECT_TRUE(g.world().has<GunTrigger>(gun)) << "no shot while down";
  EXPECT_FALSE(g.world().has<Collider>(g.world().resource<OwnTankState>().body)) << "nothing meets it";

  // Back: seen, heard, free to fire and drive again; a correction on its way
  // when it respawns is jumped to, not slid across the map.
  g.own_health = 100;
  g.other_health = 100;
  CorrectionBlend& blend = g.world().resource<OwnTankState>().blend;
  ASSERT_TRUE(g.run_for(
      [&] {
        if (g.heard_cue(SoundKind::respawn)) return true;
        // Until the frame that sees it back, a correction a frame of blending leaves far from done.
        blend.reset();
        blend.correct({-400.0f, 0.0f}, 0.0f);
        return false;
      },
      5s));
  EXPECT_EQ(blend.offset(), glm::vec2(0.0f));
  g.frames(3);
  EXPECT_FALSE(g.world().resource<GameView>().own_destroyed_at);
  EXPECT_TRUE(g.visible(g.world().resource<OwnTankState>().body));
  EXPECT_FALSE(g.world().has<GunTrigger>(gun));
  EXPECT_TRUE(g.world().has<Collider>(g.world().resource<OwnTankState>().body));
  EXPECT_EQ(g.world().view<TankProxy>().count(), 1u) << "the other tank back, to be met";
  g.frames(40);
  EXPECT_GT(glm::length(g.own_position() - down_at), 5.0f) << "W drives again";
  g.client.keys().release(KeyCode::w);

  // Leaving takes the walls away.
  g.server.send_farewell(Farewell::Reason::server_closing, "bye");
  ASSERT_TRUE(test::run_until(
      g.client, g.server, [&] { return !g.world().resource<ArenaStats>().joined; }, 5s));
  g.client.update(2);
  EXPECT_EQ(g.walls(), 0u);
  EXPECT_TRUE(g.world().resource<GameView>().tanks.empty());
}

// A server that sends no rules plays no game, whatever its snapshots carry.
TEST(GameView, NothingWithoutTheRules) {
  GameJoined g(false);
  ASSERT_TRUE(g.world().resource<ArenaStats>().joined);
  g.frames(20);
  g.other_health = 0;
  g.frames(30);
  EXPECT_EQ(g.walls(), 0u);
  EXPECT_TRUE(g.world().resource<GameView>().tanks.empty());
  EXPECT_FALSE(g.heard_cue(SoundKind::destroyed));
  EXPECT_TRUE(g.visible(g.other_body())) << "drawn as before the game";
}

}  // namespace
}  // namespace zk
