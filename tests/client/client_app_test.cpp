// The client assembled headless: every plugin and system where the start-up order
// puts it, and the arena and tanks it builds.
#include "client/client_app.h"
#include "engine/engine.h"
#include "physics/components.h"
#include "physics/plugin.h"
#include "support/app/ambiguities.h"
#include "tank/tank_physics.h"
#include "weapons/turret.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zk {
namespace {

// `want` appears in `got` in this order (other entries, such as engine systems and
// event rotations, may stand between them).
void expect_in_order(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  size_t at = 0;
  for (const auto& name : want) {
    auto it = std::find(got.begin() + long(at), got.end(), name);
    ASSERT_NE(it, got.end()) << name << " missing or out of order in: " << ::testing::PrintToString(got);
    at = size_t(it - got.begin()) + 1;
  }
}

// The updater looks at a loopback port where nothing listens and installs
// nowhere that exists: the assembled client never leaves the machine.
ClientOptions headless() {
  ClientOptions o;
  o.headless = true;
  UpdaterSettings updater = default_updater_settings();
  updater.base_url = "https://127.0.0.1:9";
  updater.install_dir = "/nonexistent/zarnok-client-app-test/";
  updater.temp_dir = "/nonexistent/zarnok-client-app-test/";
  o.updater = updater;
  return o;
}

TEST(ClientApp, RegistersEverySystemInItsStageAndOrder) {
  App app;
  const Result<void> assembled = assemble_client(app, headless());
  ASSERT_TRUE(assembled) << assembled.error().message;
  Schedule& s = app.schedule();
  EXPECT_EQ(s.system_names(Stage::startup),
            (std::vector<std::string>{"create_camera", "load_textures", "resolve_remote_fields", "spawn_tanks",
                                      "spawn_arena"}));
  expect_in_order(s.system_names(Stage::pre_update), {"client_receiver_system"});
  // update_mouse comes before what aims at the cursor (update_turrets,
  // update_ui_panels, the inputs sent to the server); the shared arena's
  // systems before the tanks drive, the turrets aim and the guns fire.
  expect_in_order(s.system_names(Stage::update), {"listen_to_update_thread_events",
                                                  "client_heartbeat",
                                                  "debug_tick",
                                                  "entity_color",
                                                  "update_hue_shift",
                                                  "update_mouse",
                                                  "update_ui_panels",
                                                  "arena_receive",
                                                  "arena_inputs",
                                                  "arena_show",
                                                  "apply_tracks_physics",
                                                  "drive_tanks",
                                                  "drift_particles",
                                                  "update_particles",
                                                  "spawn_particles",
                                                  "update_turrets",
                                                  "update_guns",
                                                  "spawn_bullets",
                                                  "detect_bullet_hits",
                                                  "update_bullets",
                                                  "update_recoil",
                                                  "close_on_escape"});
  expect_in_order(s.system_names(Stage::post_update), {"arena_record", "propagate_transforms"});
  expect_in_order(s.system_names(Stage::first), {"arena_undraw"});
  expect_in_order(s.system_names(Stage::post_update), {"client_sender_system", "follow_camera"});
  EXPECT_FALSE(s.system_names(PhysicsStage::step).empty());
}

// The pairs whose order the client states across plugins: each reader after its writer.
TEST(ClientApp, CrossPluginReadersRunAfterTheirWriters) {
  App app;
  const Result<void> assembled = assemble_client(app, headless());
  ASSERT_TRUE(assembled) << assembled.error().message;
  struct Case {
    Stage stage;
    const char* first;
    const char* then;
  };
  const Case cases[] = {
      {Stage::update, "update_mouse", "update_turrets"},      // WorldMousePos
      {Stage::update, "update_mouse", "update_ui_panels"},    // WorldMousePos
      {Stage::update, "drift_particles", "spawn_particles"},  // ParticleSpawner::active
      {Stage::update, "update_hue_shift", "update_guns"},     // EntityColor
      {Stage::startup, "spawn_tanks", "spawn_arena"},
  };
  for (const Case& c : cases) {
    const auto names = app.schedule().system_names(c.stage);
    auto first = std::find(names.begin(), names.end(), c.first);
    auto then = std::find(names.begin(), names.end(), c.then);
    ASSERT_NE(first, names.end()) << c.first;
    ASSERT_NE(then, names.end()) << c.then;
    EXPECT_LT(first, then) << c.first << " before " << c.then;
  }
}

// Every pair of systems of one stage that touch the same data has an order, or a
// reason why its order does not matter.
TEST(ClientApp, EveryPairOfSystemsTouchingTheSameDataIsOrderedOrHarmless) {
  App app;
  const Result<void> assembled = assemble_client(app, headless());
  ASSERT_TRUE(assembled) << assembled.error().message;
  const std::vector<test::HarmlessPair> harmless = {
      // Loading only starts the images; nothing depends on which starts first.
      {"Startup", "load_textures", "spawn_tanks", "independent image loads"},
      {"Startup", "load_textures", "spawn_arena", "independent image loads"},
      // Either exit ends the frame loop after this frame.
      {"Update", "listen_to_update_thread_events", "close_on_escape", "both may send AppExit"},
      // Transforms and sprites are one pool each, but these touch different kinds of entity.
      {"Update", "apply_tracks_physics", "update_particles", "tank bodies / particles"},
      {"Update", "apply_tracks_physics", "update_turrets", "tank bodies / turrets"},
      {"Update", "drive_tanks", "update_particles", "tank bodies / particles"},
      {"Update", "drive_tanks", "update_turrets", "tank bodies / turrets"},
      {"Update", "update_particles", "update_turrets", "particles / turrets"},
      {"Update", "update_particles", "entity_color", "particles carry no EntityColor"},
      {"Update", "update_turrets", "update_recoil", "turrets / guns"},
  };
  const auto unexplained = test::unexplained_ambiguities(app.schedule(), harmless);
  EXPECT_TRUE(unexplained.empty()) << ::testing::PrintToString(unexplained);
}

TEST(ClientApp, FirstFrameSeesTheArenaTanksAndNoGravity) {
  App app;
  const Result<void> assembled = assemble_client(app, headless());
  ASSERT_TRUE(assembled) << assembled.error().message;
  app.set_manual_delta(1.0 / 60.0);
  app.update();
  World& w = app.world();
  EXPECT_EQ(w.resource<PhysicsConfig>().gravity, glm::vec2(0, 0));
  // Four arena boxes and four panels: fixed colliders without bodies.
  size_t fixed = 0;
  w.view<const Collider>(exclude<RigidBody>).each([&](const Collider&) { ++fixed; });
  EXPECT_EQ(fixed, 8u);
  EXPECT_EQ(w.view<Tank>().count(), 2u);
  EXPECT_EQ((w.view<Tank, Controllable>().count()), 1u) << "only the assault body is driven";
  EXPECT_EQ((w.view<Turret, Controllable>().count()), 2u) << "both turrets aim";
  // A tank left alone does not fall: after a second only the push-apart moved them.
  for (int i = 0; i < 60; ++i) app.update();
  w.view<Tank, Velocity>().each([](Tank&, Velocity& v) { EXPECT_LT(std::abs(v.linvel.y), 50.0f); });
}

}  // namespace
}  // namespace zk
