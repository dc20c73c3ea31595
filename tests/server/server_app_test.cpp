// The game server's app, headless: the shared halves of the features in the
// server environment, on the fixed tick, with every pair of systems that touch
// the same data either ordered or judged harmless.
#include "server/server_app.h"
#include "engine/engine.h"
#include "physics/plugin.h"
#include "support/app/ambiguities.h"
#include "tank/tank_physics.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

// A server over channels whose far ends nobody drives: enough to build it.
void assemble_detached(App& app) {
  auto [packets_tx, packets_rx] = channel<OutgoingPacket>();
  auto [events_tx, events_rx] = channel<TransportEvent>();
  assemble_server(app, ServerSocket{std::move(packets_tx), std::move(events_rx), nullptr},
                  ServerOutput{[](const std::string&) {}});
}

TEST(ServerApp, InstallsTheSharedHalvesOnlyAndRunsOnTheFixedTick) {
  App app;
  assemble_detached(app);
  ASSERT_FALSE(app.failed());
  Schedule& s = app.schedule();
  EXPECT_TRUE(s.contains(Stage::update, "drive_tanks"));
  EXPECT_TRUE(s.contains(Stage::update, "update_guns"));
  EXPECT_FALSE(s.contains(Stage::update, "drift_particles")) << "the tanks' client half is not installed";
  EXPECT_TRUE(s.has_stage(PhysicsStage::step));
  EXPECT_DOUBLE_EQ(app.world().resource<FixedTime>().step_seconds(), 1.0 / server_tick_hz);
  app.set_manual_delta(1.0 / server_tick_hz);
  for (int i = 0; i < 3; ++i) app.update();
  EXPECT_EQ(app.world().resource<FixedTime>().tick(), 3u);
}

TEST(ServerApp, EveryPairOfSystemsTouchingTheSameDataIsOrderedOrHarmless) {
  App app;
  assemble_detached(app);
  // Transforms are one pool, but each of these touches its own kind of entity.
  const std::vector<test::HarmlessPair> harmless = {
      {"Update", "apply_tracks_physics", "update_turrets", "reads tank bodies, writes turrets"},
      {"Update", "apply_tracks_physics", "update_recoil", "reads tank bodies, writes guns"},
      {"Update", "drive_tanks", "update_turrets", "reads tank bodies, writes turrets"},
      {"Update", "drive_tanks", "update_recoil", "reads tank bodies, writes guns"},
      {"Update", "update_turrets", "update_recoil", "turrets and guns are different entities"},
  };
  const auto unexplained = test::unexplained_ambiguities(app.schedule(), harmless);
  EXPECT_TRUE(unexplained.empty()) << ::testing::PrintToString(unexplained);
}

}  // namespace
}  // namespace zk
