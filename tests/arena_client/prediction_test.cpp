#include "arena_client/prediction.h"
#include "arena_client/replay.h"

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

// The real physics with the game's tank systems: the own tank driven by keys,
// a second tank by its TankControls, frame by frame; every frame's poses and
// controls are kept for a replay to follow.
struct TwoTanks {
  App app;
  Entity own, other;
  std::vector<std::vector<TankPose>> poses;  // by frame: own, other
  std::vector<std::vector<TankControls>> controls;

  TwoTanks(glm::vec2 other_at, float other_rotation) {
    app.add_plugin(MinimalPlugins{});
    app.insert_resource(AssetServer(AssetServer::default_root()));
    app.add_plugin(PhysicsPlugin{});
    app.world().resource<PhysicsConfig>().gravity = {0, 0};
    app.add_plugin(NetworkPluginBuilder(TankPlugin{}, NetworkEnvironment::client()));
    app.add_plugin(ParticleEffectsPlugin{});
    app.set_manual_delta(1.0 / 60.0);
    Commands cmd = app.world().commands();
    own = TankBuilder(cmd).controllable().with_physics().build();
    other = TankBuilder(cmd).with_physics().build();
    cmd.insert(other, TankControls{});
    app.world().apply_commands();
    Transform& t = app.world().component<Transform>(other);
    t.translation = glm::vec3(other_at, t.translation.z);
    t.set_rotation_z(other_rotation);
    app.update();  // the bodies enter the physics world
  }
  TankPose pose(Entity e) {
    const Transform& t = app.world().component<Transform>(e);
    const Velocity& v = app.world().component<Velocity>(e);
    return TankPose{glm::vec2(t.translation), t.rotation_z(), v.linvel, v.angvel};
  }
  void frame(TankControls mine, TankControls theirs) {
    auto& keys = app.world().resource<ButtonInput<KeyCode>>();
    for (KeyCode k : {KeyCode::w, KeyCode::s, KeyCode::a, KeyCode::d}) keys.release(k);
    if (mine.throttle > 0.0f) keys.press(KeyCode::w);
    if (mine.steer > 0.0f) keys.press(KeyCode::a);
    if (mine.steer < 0.0f) keys.press(KeyCode::d);
    app.world().component<TankControls>(other) = theirs;
    poses.push_back({pose(own), pose(other)});
    controls.push_back({mine, theirs});
    app.update();
  }
  void done() { poses.push_back({pose(own), pose(other)}); }
};

// A replay drives the tanks again in a world of its own; it must land where
// the real physics does, or every replay would be a correction.
TEST(TankReplay, ReplaysARealTanksDrivingTickByTick) {
  TwoTanks real({2000.0f, 2000.0f}, 0.0f);  // the other far away, standing
  // Full throttle, a hard left, then right: into a drift and out of it.
  for (int n = 0; n < 90; ++n) real.frame({1.0f, n < 45 ? 1.0f : -1.0f}, {});
  real.done();
  TankReplay replay;
  for (const size_t from : {size_t(10), size_t(40), size_t(60)}) {
    SCOPED_TRACE(testing::Message() << "from frame " << from);
    replay.start(real.poses[from]);
    for (size_t n = from; n < from + 20; ++n) ASSERT_TRUE(replay.step(real.controls[n], 1.0f / 60.0f));
    const TankPose& want = real.poses[from + 20][0];
    const TankPose got = replay.pose(0);
    EXPECT_LT(glm::distance(got.position, want.position), 0.05f);
    EXPECT_NEAR(got.rotation, want.rotation, 1e-3f);
    EXPECT_LT(glm::distance(got.velocity, want.velocity), 0.5f);
  }
}

// The own tank rams another that stands braking in its way, a little to one
// side, and shoves it on: the replay, started before the contact or in the
// middle of it, has both where the real physics has them. Without the other
// tank in it, it would not.
TEST(TankReplay, ReplaysAPushBetweenTwoTanks) {
  TwoTanks real({20.0f, 200.0f}, 0.0f);
  for (int n = 0; n < 80; ++n) real.frame({1.0f, 0.0f}, {});
  real.done();
  const float pushed = glm::distance(real.poses[80][1].position, real.poses[0][1].position);
  ASSERT_GT(pushed, 20.0f) << "the other tank was pushed";
  TankReplay replay;
  for (const size_t from : {size_t(15), size_t(30), size_t(50)}) {
    SCOPED_TRACE(testing::Message() << "from frame " << from);
    replay.start(real.poses[from]);
    for (size_t n = from; n < from + 12; ++n) ASSERT_TRUE(replay.step(real.controls[n], 1.0f / 60.0f));
    for (size_t i : {size_t(0), size_t(1)}) {
      const TankPose& want = real.poses[from + 12][i];
      EXPECT_LT(glm::distance(replay.pose(i).position, want.position), 0.5f) << "tank " << i;
      EXPECT_NEAR(replay.pose(i).rotation, want.rotation, 0.01f) << "tank " << i;
    }
  }
  TankReplay alone;
  alone.start(std::vector<TankPose>{real.poses[30][0]});
  for (size_t n = 30; n < 42; ++n)
    ASSERT_TRUE(alone.step(std::vector<TankControls>{real.controls[n][0]}, 1.0f / 60.0f));
  EXPECT_GT(glm::distance(alone.pose(0).position, real.poses[42][0].position), 2.0f) << "the push matters";
}

// A bullet in flight is replayed with the tanks: one that hits a tank pushes it.
TEST(TankReplay, ABulletInFlightPushesTheTankItHits) {
  const std::vector<TankPose> standing{TankPose{{0.0f, 0.0f}, 0.0f, {}, 0.0f}};
  const std::vector<TankControls> none{TankControls{}};
  TankReplay hit, missed;
  hit.start(standing, std::vector<TankReplay::FlyingBullet>{{{-200.0f, 0.0f}, {900.0f, 0.0f}}});
  missed.start(standing, std::vector<TankReplay::FlyingBullet>{{{-200.0f, 300.0f}, {900.0f, 0.0f}}});
  for (int n = 0; n < 20; ++n) {
    ASSERT_TRUE(hit.step(none, 1.0f / 60.0f));
    ASSERT_TRUE(missed.step(none, 1.0f / 60.0f));
  }
  EXPECT_GT(hit.pose(0).position.x, 0.5f) << "pushed along the bullet's way";
  EXPECT_LT(glm::length(missed.pose(0).position), 1e-3f) << "a bullet that passes by leaves it standing";
}

// Controls for another number of tanks than the replay's drive nothing: an
// error, not a read past them or a tank driven with another's.
TEST(TankReplay, ControlsForAnotherNumberOfTanksAreAnErrorAndMoveNothing) {
  const std::vector<TankPose> two{TankPose{{0.0f, 0.0f}, 0.0f, {}, 0.0f}, TankPose{{500.0f, 0.0f}, 0.0f, {}, 0.0f}};
  for (const size_t given : {size_t(0), size_t(1), size_t(3)}) {
    SCOPED_TRACE(testing::Message() << given << " controls");
    TankReplay replay;
    replay.start(two);
    const Result<void> stepped = replay.step(std::vector<TankControls>(given, TankControls{1.0f, 0.0f}), 0.1f);
    EXPECT_FALSE(stepped);
    EXPECT_EQ(replay.pose(0).position, two[0].position);
    EXPECT_EQ(replay.pose(1).position, two[1].position);
  }
}

}  // namespace
}  // namespace zk
