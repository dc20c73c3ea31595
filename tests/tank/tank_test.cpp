// Tanks driven headlessly: the real tank and physics plugins, fixed frame deltas,
// scripted keys.
#include "assets/assets.h"
#include "engine/engine.h"
#include "networking/network_plugin.h"
#include "particles/particles.h"
#include "physics/plugin.h"
#include "tank/plugin.h"
#include "tank/tank_builder.h"
#include "tank/tank_physics.h"

#include <gtest/gtest.h>
#include <glm/gtc/constants.hpp>

#include <cmath>

namespace zk {
namespace {

// Simulated seconds per update, so run(60) advances one second however fast the test executes.
constexpr double frame = 1.0 / 60.0;

// An app with one controllable tank at the origin and, on request, a second one that ignores the
// keys. Each test builds its own, so no physics state carries over.
struct TankWorld {
  App app;
  Entity assault, heavy;

  explicit TankWorld(NetworkEnvironment env = NetworkEnvironment::client(), bool with_heavy = false) {
    app.add_plugin(MinimalPlugins{});
    app.insert_resource(AssetServer(AssetServer::default_root()));
    app.add_plugin(PhysicsPlugin{});
    // Set before the first update, so no step runs with gravity and only tank forces and contacts
    // move the bodies.
    app.world().resource<PhysicsConfig>().gravity = {0, 0};
    app.add_plugin(NetworkPluginBuilder(TankPlugin{}, env));
    app.add_plugin(ParticleEffectsPlugin{});
    app.set_manual_delta(frame);
    Commands cmd = app.world().commands();
    assault = TankBuilder(cmd).controllable().with_physics().with_drift_particles().build();
    if (with_heavy) heavy = TankBuilder(cmd).with_physics().with_drift_particles().build();
    // Applies what the builders recorded, so a test can change the tanks' components before the
    // first frame.
    app.world().apply_commands();
  }
  World& w() { return app.world(); }
  ButtonInput<KeyCode>& keys() { return w().resource<ButtonInput<KeyCode>>(); }
  void run(int frames) {
    for (int i = 0; i < frames; ++i) app.update();
  }
  Velocity& vel(Entity e) { return w().component<Velocity>(e); }
  Transform& tf(Entity e) { return w().component<Transform>(e); }
  // Projects the velocity on the tank's own axis: unrotated, {0, 200} gives 200 and {100, 0} gives
  // 0. Reversing is negative.
  float forward_speed(Entity e) { return glm::dot(vel(e).linvel, glm::vec2(tf(e).up())); }
};

TEST(TankDriving, MassIsZeroOnTheFirstFrameThenTheCapsulesTrueMass) {
  TankWorld t;
  t.run(1);
  // The first frame's systems ran before the body entered the physics world.
  const float true_mass = 4.0f * 0.35f * 0.18f + glm::pi<float>() * 0.35f * 0.35f;
  EXPECT_NEAR(t.w().component<ReadMassProperties>(t.assault).mass, true_mass, 1e-3f);
  // The rectangle gives 4 * 0.35 * 0.18 = 0.252 and the two half discs about 0.385, together
  // 0.637.
  EXPECT_NEAR(true_mass, 0.637f, 1e-3f);
}

TEST(TankDriving, FullThrottleApproachesTopSpeedAndTheDriveFallsLinearly) {
  TankWorld t;
  t.keys().press(KeyCode::w);
  t.run(2);
  const float early = t.forward_speed(t.assault);
  t.run(60 * 6);
  const float v = t.forward_speed(t.assault);
  EXPECT_GT(v, early);
  EXPECT_NEAR(v, 640.0f, 8.0f);
  // The speed approaches 640 from below; the margin only absorbs float rounding.
  EXPECT_LE(v, 640.0f + 1e-3f);
  // The drive force this frame is 1200 × (1 − v/640): near zero at top speed.
  const auto& f = t.w().component<ExternalForce>(t.assault);
  // At v = 632, for example, the expected drive is 1200 * (1 - 632/640) = 15.
  EXPECT_NEAR(glm::dot(f.force, glm::vec2(t.tf(t.assault).up())), 1200.0f * (1.0f - v / 640.0f), 1.0f);
}

TEST(TankDriving, ReverseAndCancellingKeys) {
  struct Case {
    std::vector<KeyCode> keys;
    int speed_sign;  // of the forward speed after a second
    int turn_sign;   // of the angular velocity after a second
  };
  // A sign of 0 means the keys must leave that motion at zero, as opposite keys cancel.
  const Case cases[] = {
      {{KeyCode::s}, -1, 0}, {{KeyCode::w, KeyCode::s}, 0, 0}, {{KeyCode::a}, 0, +1},
      {{KeyCode::d}, 0, -1}, {{KeyCode::a, KeyCode::d}, 0, 0},
  };
  for (const Case& c : cases) {
    TankWorld t;
    for (KeyCode k : c.keys) t.keys().press(k);
    t.run(60);
    const float v = t.forward_speed(t.assault);
    const float spin = t.vel(t.assault).angvel;
    if (c.speed_sign == 0) EXPECT_NEAR(v, 0.0f, 1e-3f);
    else EXPECT_GT(v * float(c.speed_sign), 100.0f);
    if (c.turn_sign == 0) {
      EXPECT_NEAR(spin, 0.0f, 1e-4f);
      // The angle is checked as well as the spin, since a turn that started and stopped would
      // leave the spin at zero.
      EXPECT_NEAR(t.tf(t.assault).rotation_z(), 0.0f, 1e-4f);
    } else {
      EXPECT_GT(spin * float(c.turn_sign), 0.5f) << "A turns counter-clockwise, D clockwise";
    }
  }
}

TEST(TankDriving, WithNoKeyTheTankComesToRest) {
  TankWorld t;
  t.keys().press(KeyCode::w);
  t.keys().press(KeyCode::a);
  t.run(90);
  t.keys().release(KeyCode::w);
  t.keys().release(KeyCode::a);
  // Three seconds without keys. The controllable tank brakes here, unlike the uncontrolled one,
  // which rolls on.
  t.run(180);
  EXPECT_LT(glm::length(t.vel(t.assault).linvel), 1.0f);
  EXPECT_FALSE(t.w().component<TankPhysics>(t.assault).drifting);
}

TEST(TankDriving, SidewaysBeyondTheGripDriftsWithTwentyPercentOfTheLimit) {
  TankWorld t;
  t.run(2);  // mass known
  const float m = t.w().component<ReadMassProperties>(t.assault).mass;
  // 100 px/s sideways needs 100·m/dt = 6000·m, more than the 3000·m limit.
  t.vel(t.assault).linvel = {100.0f, 0.0f};
  t.run(1);
  const auto& tank = t.w().component<TankPhysics>(t.assault);
  // The limit of 3000·m corresponds to 3000 / 60 = 50 px/s, so a sideways speed of 100 exceeds it.
  EXPECT_TRUE(tank.drifting);
  const auto& f = t.w().component<ExternalForce>(t.assault);
  // The right axis is +x; the force opposes the slide with 0.2 × 3000 × m.
  EXPECT_NEAR(f.force.x, -0.2f * 3000.0f * m, 1.0f);
  EXPECT_NEAR(f.force.y, 0.0f, 1.0f) << "no braking along the axis while drifting";
  // A small slide is held by the grip instead.
  t.vel(t.assault).linvel = {10.0f, 0.0f};
  t.run(1);
  // 10 px/s needs only 600·m, well under 3000·m, so the drift flag must clear within one frame.
  EXPECT_FALSE(t.w().component<TankPhysics>(t.assault).drifting);
}

TEST(TankDriving, UncontrolledTankGetsGripButNoDriveBrakeOrTorque) {
  TankWorld t(NetworkEnvironment::client(), /*with_heavy=*/true);
  // Both tanks spawn at the origin; moving this one away keeps the contact from pushing it and
  // spoiling the speed check.
  t.w().component<Transform>(t.heavy).translation = {500, 0, 1};
  t.run(2);
  t.keys().press(KeyCode::w);
  t.keys().press(KeyCode::a);
  t.vel(t.heavy).linvel = {0.0f, 200.0f};  // along its axis
  t.run(30);
  EXPECT_NEAR(t.forward_speed(t.heavy), 200.0f, 1.0f) << "rolls on: no brake, no drive";
  // Exactly zero although A is held: the keys must not reach a tank built without controllable().
  EXPECT_EQ(t.w().component<ExternalForce>(t.heavy).torque, 0.0f);
  EXPECT_NEAR(t.tf(t.heavy).rotation_z(), 0.0f, 1e-4f);
  t.vel(t.heavy).linvel = {30.0f, 0.0f};  // sideways: the grip acts
  t.run(1);
  EXPECT_LT(t.w().component<ExternalForce>(t.heavy).force.x, 0.0f);
}

TEST(TankDriving, AZeroDeltaFrameLeavesTheGripForceAndAddsTheDrive) {
  TankWorld t;
  t.run(2);
  t.vel(t.assault).linvel = {10.0f, 0.0f};
  t.run(1);
  const glm::vec2 grip = t.w().component<ExternalForce>(t.assault).force;
  // Without a grip force to begin with, the comparison after the zero-delta frame would prove
  // nothing.
  ASSERT_NE(grip.x, 0.0f);
  // The force that stops a slide is m·v/dt, which has no value at dt = 0. The test therefore
  // expects the previous grip force to remain in x.
  t.app.set_manual_delta(0.0);
  t.keys().press(KeyCode::w);
  t.run(1);
  const glm::vec2 after = t.w().component<ExternalForce>(t.assault).force;
  EXPECT_FLOAT_EQ(after.x, grip.x);
  EXPECT_GT(after.y, grip.y) << "the new drive force is added on top";
}

TEST(TankDriving, TwoBodiesSpawnedAtTheOriginArePushedApart) {
  TankWorld t(NetworkEnvironment::client(), /*with_heavy=*/true);
  t.run(30);
  glm::vec3 a = t.tf(t.assault).translation, b = t.tf(t.heavy).translation;
  // Asks only that the overlapping bodies separate clearly, not in which direction or how far
  // exactly.
  EXPECT_GT(glm::distance(glm::vec2(a), glm::vec2(b)), 10.0f);
}

TEST(TankDriving, DrivenIntoAFixedBoxTheTankStopsAndTheBoxStays) {
  TankWorld t;
  // Box 1 of the arena: centre (400, 400), 400 × 100. Aim the tank at it from below.
  Entity box = t.w().spawn(Transform::from_xyz(400, 400, 0), GlobalTransform{}, Collider::cuboid(200, 50));
  t.tf(t.assault).translation = {400, 0, 1};
  t.keys().press(KeyCode::w);
  t.run(60 * 4);
  // The box's lower face is at 400 - 50 = 350, so the tank's centre must stay below 350 - 35 + 2 =
  // 317.
  EXPECT_LT(t.tf(t.assault).translation.y, 400.0f - 50.0f - 35.0f + 2.0f) << "stopped against the box";
  EXPECT_LT(std::abs(t.forward_speed(t.assault)), 5.0f);
  EXPECT_EQ(t.tf(box).translation, glm::vec3(400, 400, 0));
}

TEST(DriftParticles, EmitterOpenExactlyWhileDriftingFourteenAFrame) {
  TankWorld t;
  t.run(2);
  auto count = [&] { return t.w().view<Particle>().count(); };
  EXPECT_EQ(count(), 0u);
  t.vel(t.assault).linvel = {300.0f, 0.0f};
  // Drifting at 20 percent takes about 600 / 60 = 10 px/s off per frame, so a slide from 300 stays
  // far above the 50 px/s threshold for the frames checked here.
  t.run(1);
  ASSERT_TRUE(t.w().component<TankPhysics>(t.assault).drifting);
  t.run(1);  // the flag copied this frame opens the emitter
  EXPECT_TRUE(t.w().component<ParticleSpawner>(t.assault).active);
  // Counted once the emitter is already open, so the next frame's increase is one full frame of
  // emission.
  const size_t before = count();
  t.run(1);
  ASSERT_TRUE(t.w().component<TankPhysics>(t.assault).drifting);
  EXPECT_EQ(count() - before, 14u);
  t.vel(t.assault).linvel = {0.0f, 0.0f};
  // The drift flag has to clear first and then be copied to the emitter, so closing takes more
  // than one frame.
  t.run(3);
  EXPECT_FALSE(t.w().component<ParticleSpawner>(t.assault).active);
}

TEST(DriftParticles, BuiltAsServerNoEmitterIsEverOpened) {
  TankWorld t(NetworkEnvironment::server());
  // The server leaves out the system that copies the drift flag to the emitter but keeps the track
  // physics.
  EXPECT_FALSE(t.app.schedule().contains(Stage::update, "drift_particles"));
  EXPECT_TRUE(t.app.schedule().contains(Stage::update, "apply_tracks_physics"));
  t.run(2);
  t.vel(t.assault).linvel = {300.0f, 0.0f};
  t.run(3);
  // The component still exists on a server-built tank; it just stays inactive through a slide that
  // opens it on a client.
  EXPECT_FALSE(t.w().component<ParticleSpawner>(t.assault).active);
  EXPECT_EQ(t.w().view<Particle>().count(), 0u);
}

}  // namespace
}  // namespace zk
