#include "arena_client/prediction.h"

#include "assets/assets.h"
#include "engine/engine.h"
#include "networking/network_plugin.h"
#include "particles/particles.h"
#include "physics/plugin.h"
#include "tank/plugin.h"
#include "tank/tank_builder.h"
#include "tank/tank_physics.h"

#include <gtest/gtest.h>

#include <vector>

#include <glm/geometric.hpp>

namespace zk {
namespace {

TEST(TankHistory, ReadsBetweenRecordsAndShiftsWhatFollowsACorrection) {
  TankHistory history;
  for (int t = 10; t <= 20; ++t) history.record(double(t), {{float(t) * 10.0f, 0.0f}, 0.0f, {600.0f, 0.0f}, 0.0f});
  EXPECT_FALSE(history.at(9.0)) << "before the oldest record";
  EXPECT_FALSE(history.at(20.5)) << "after the newest";
  EXPECT_NEAR(history.at(12.5)->position.x, 125.0f, 1e-3f);
  history.shift_from(15.0, {{3.0f, -2.0f}, 0.0f, {0.0f, 0.0f}, 0.0f});
  EXPECT_NEAR(history.at(16.0)->velocity.x, 600.0f, 1e-3f) << "no velocity difference: none added";
  EXPECT_NEAR(history.at(14.0)->position.x, 140.0f, 1e-3f) << "before the correction: as predicted then";
  EXPECT_NEAR(history.at(16.0)->position.x, 163.0f, 1e-3f);
  EXPECT_NEAR(history.at(16.0)->position.y, -2.0f, 1e-3f);
  // A frame that did not move the clock replaces the record of that tick.
  history.record(20.0, {{999.0f, 0.0f}, 0.0f, {}, 0.0f});
  EXPECT_NEAR(history.at(20.0)->position.x, 999.0f, 1e-3f);
}

TEST(TankCorrection, KeepsAVelocityDifferenceAlongTheTracksOfATankThatHasTurnedSince) {
  constexpr float quarter = 1.5707963f;
  // Heading up the screen the server had it 20 px/s faster than predicted.
  const TankPose server{{0, 100}, 0.0f, {0, 620}, 0.0f};
  const TankPose predicted{{0, 96}, 0.0f, {0, 600}, 0.0f};
  const TankCorrection c = correction_between(server, predicted);
  EXPECT_NEAR(corrected(predicted, c).velocity.y, 620.0f, 1e-3f) << "where it was said: the server's velocity";
  // A quarter turn later it drives left (forward is +y turned by the heading):
  // the 20 px/s go on along its tracks, not sideways across them.
  const TankPose later{{-50, 200}, quarter, {-600, 0}, 0.0f};
  const TankPose now = corrected(later, c);
  EXPECT_NEAR(now.velocity.x, -620.0f, 1e-2f);
  EXPECT_NEAR(now.velocity.y, 0.0f, 1e-2f);
  EXPECT_EQ(now.position, later.position + glm::vec2(0, 4));
  // A heading correction turns the velocity with the tank.
  const TankPose turned{{0, 0}, 0.1f, {0, 600}, 0.0f};
  const TankPose after = corrected(predicted, correction_between(turned, predicted));
  EXPECT_NEAR(after.velocity.x, turned.velocity.x, 1e-2f);
  EXPECT_NEAR(after.velocity.y, turned.velocity.y, 1e-2f);
}

TEST(PoseDifference, TurnsTheShortWayAcrossTheWrap) {
  const TankPose a{{0, 0}, 3.1f, {}, 0.0f};
  const TankPose b{{0, 0}, -3.1f, {}, 0.0f};
  EXPECT_NEAR(pose_difference(b, a).rotation, 2.0f * 3.14159265f - 6.2f, 1e-4f);
}

TEST(CorrectionBlend, ShowsACorrectionOverAtMost100msInEvenSteps) {
  CorrectionBlend blend;
  blend.correct({12.0f, 0.0f}, 0.0f);  // the body jumped 12 px; the picture stays
  EXPECT_EQ(blend.offset(), glm::vec2(-12.0f, 0.0f));
  float largest = 0.0f, total = 0.0f;
  int frames = 0;
  while (glm::length(blend.offset()) > 0.0f && frames < 100) {
    const float moved = blend.advance(1.0 / 60.0);
    largest = std::max(largest, moved);
    total += moved;
    ++frames;
  }
  EXPECT_LE(frames, 6) << "100 ms at 60 frames a second";
  EXPECT_NEAR(total, 12.0f, 1e-3f);
  EXPECT_NEAR(largest, 2.0f, 0.01f) << "12 px over six frames";
  EXPECT_EQ(blend.advance(1.0 / 60.0), 0.0f) << "nothing left to show";
}

// A replay steps the own tank on its own, away from the world; it must land
// where the real physics does, or every replay would be a correction.
TEST(StepAlone, ReplaysARealTanksDrivingTickByTick) {
  App app;
  app.add_plugin(MinimalPlugins{});
  app.insert_resource(AssetServer(AssetServer::default_root()));
  app.add_plugin(PhysicsPlugin{});
  app.world().resource<PhysicsConfig>().gravity = {0, 0};
  app.add_plugin(NetworkPluginBuilder(TankPlugin{}, NetworkEnvironment::client()));
  app.add_plugin(ParticleEffectsPlugin{});
  app.set_manual_delta(1.0 / 60.0);
  Commands cmd = app.world().commands();
  const Entity tank = TankBuilder(cmd).controllable().with_physics().build();
  app.world().apply_commands();
  World& w = app.world();
  auto& keys = w.resource<ButtonInput<KeyCode>>();
  auto pose = [&] {
    const Transform& t = w.component<Transform>(tank);
    const Velocity& v = w.component<Velocity>(tank);
    return TankPose{glm::vec2(t.translation), t.rotation_z(), v.linvel, v.angvel};
  };
  // Full throttle, a hard left, then right: into a drift and out of it.
  std::vector<TankControls> controls;
  std::vector<TankPose> poses;
  app.update();  // the body enters the physics world
  for (int n = 0; n < 90; ++n) {
    const TankControls c{1.0f, n < 45 ? 1.0f : -1.0f};
    keys.release(KeyCode::a);
    keys.release(KeyCode::d);
    keys.press(KeyCode::w);
    keys.press(c.steer > 0.0f ? KeyCode::a : KeyCode::d);
    poses.push_back(pose());
    controls.push_back(c);
    app.update();
  }
  poses.push_back(pose());
  const ReadMassProperties& mass = w.component<ReadMassProperties>(tank);
  const Damping& damping = w.component<Damping>(tank);
  const BodyConstants body{mass.mass, mass.principal_inertia, damping.linear_damping, damping.angular_damping};
  const TankPhysics& physics = w.component<TankPhysics>(tank);
  for (const size_t from : {size_t(10), size_t(40), size_t(60)}) {
    SCOPED_TRACE(testing::Message() << "from frame " << from);
    TankPose p = poses[from];
    for (size_t n = from; n < from + 20; ++n) {
      const TrackForces f = track_forces(physics, controls[n], p.rotation, p.velocity, body.mass, 1.0f / 60.0f);
      p = step_alone(p, f.force, f.torque, body, 1.0f / 60.0f);
    }
    const TankPose& real = poses[from + 20];
    EXPECT_LT(glm::distance(p.position, real.position), 0.05f);
    EXPECT_NEAR(p.rotation, real.rotation, 1e-3f);
    EXPECT_LT(glm::distance(p.velocity, real.velocity), 0.5f);
  }
}

}  // namespace
}  // namespace zk
