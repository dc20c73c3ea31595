// Bodies in motion: mass read-back, gravity, persistent forces and torques,
// one-time impulses, game-set velocities and the step cap.
#include "physics_app.h"

#include <box2d/b2_body.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

namespace zk::physics_test {
namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr double frame = 1.0 / 60.0;

// Mass in kg of a ball of `radius` pixels at density 1 (100 px per metre).
float ball_mass(float radius) { return pi * (radius / 100.0f) * (radius / 100.0f); }

TEST(PhysicsBodies, CapsuleMassIsReadBackFromTheSecondFrame) {
  PhysicsApp p;
  const Entity tank = p.dynamic_body({0, 0}, Collider::capsule_y(18.0f, 35.0f));
  // What a game system in the update stage sees, frame by frame.
  std::vector<ReadMassProperties> seen;
  p.app.add_system(Stage::update, "record_mass",
                   [&](World& w) { seen.push_back(w.component<ReadMassProperties>(tank)); });
  p.frames(3);

  const float want = 4.0f * 0.35f * 0.18f + pi * 0.35f * 0.35f;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].mass, 0.0f);
  EXPECT_NEAR(seen[1].mass, want, 1e-5f);
  EXPECT_NEAR(seen[2].mass, want, 1e-5f);
  EXPECT_NEAR(seen[1].local_center_of_mass.x, 0.0f, 1e-6f);
  EXPECT_NEAR(seen[1].local_center_of_mass.y, 0.0f, 1e-6f);
  EXPECT_GT(seen[1].principal_inertia, 0.0f);
  // Box2D itself agrees (it would have summed the overlapping pieces otherwise).
  EXPECT_NEAR(p.physics().body(tank)->GetMass(), want, 1e-5f);
}

TEST(PhysicsBodies, GravityMovesABodyLeftAloneOnlyWhenSet) {
  struct Case {
    const char* name;
    bool keep_default;
  };
  for (const Case c : {Case{"zero gravity", false}, Case{"default gravity", true}}) {
    SCOPED_TRACE(c.name);
    PhysicsApp p;
    if (c.keep_default) p.world().resource<PhysicsConfig>() = PhysicsConfig{};
    const glm::vec2 g = p.world().resource<PhysicsConfig>().gravity;
    const Entity tank = p.dynamic_body({50, 80}, Collider::capsule_y(18.0f, 35.0f));
    constexpr int n = 60;
    p.frames(n);
    // Semi-implicit Euler: after n steps of h the drop is g·h²·n(n+1)/2.
    const float h = float(frame);
    const float want_y = 80.0f + g.y * h * h * float(n * (n + 1)) / 2.0f;
    EXPECT_NEAR(p.position(tank).x, 50.0f, 1e-3f);
    EXPECT_NEAR(p.position(tank).y, want_y, 0.01f);
    EXPECT_NEAR(p.velocity(tank).y, g.y * h * float(n), 0.01f);
    if (!c.keep_default) EXPECT_EQ(p.position(tank), glm::vec2(50, 80));
    else EXPECT_LT(p.position(tank).y, 60.0f);
  }
}

TEST(PhysicsBodies, PersistentForceAcceleratesAsForceOverMass) {
  PhysicsApp p;
  const float radius = 10.0f;
  const glm::vec2 force{100.0f, -40.0f};
  const Entity ball = p.dynamic_body({0, 0}, Collider::ball(radius));
  p.world().insert(ball, ExternalForce{force, 0.0f});
  const glm::vec2 accel = force / ball_mass(radius);  // px/s²
  for (int n : {10, 20, 40}) {
    p.frames(n - int(p.world().resource<Time>().frame_count()));
    const float t = float(n * frame);
    SCOPED_TRACE(testing::Message() << "after " << n << " frames");
    EXPECT_NEAR(p.velocity(ball).x, accel.x * t, std::abs(accel.x * t) * 2e-3f);
    EXPECT_NEAR(p.velocity(ball).y, accel.y * t, std::abs(accel.y * t) * 2e-3f);
  }
  // Removing the force leaves the body coasting.
  p.world().component<ExternalForce>(ball) = ExternalForce{};
  const glm::vec2 coasting = p.velocity(ball);
  p.frames(10);
  EXPECT_NEAR(p.velocity(ball).x, coasting.x, 1e-3f);
}

TEST(PhysicsBodies, PositiveTorqueTurnsCounterClockwise) {
  for (float torque : {0.01f, -0.01f}) {
    SCOPED_TRACE(testing::Message() << "torque " << torque);
    PhysicsApp p;
    const Entity tank = p.dynamic_body({0, 0}, Collider::capsule_y(18.0f, 35.0f));
    p.world().insert(tank, ExternalForce{{0.0f, 0.0f}, torque});
    p.frames(20);
    const float angle = p.world().component<Transform>(tank).rotation_z();
    EXPECT_GT(angle * torque, 0.0f);
    EXPECT_GT(p.world().component<Velocity>(tank).angvel * torque, 0.0f);
    // Torque passes unchanged: α = τ / I, with I in kg·m² as read back.
    const float inertia = p.world().component<ReadMassProperties>(tank).principal_inertia;
    EXPECT_NEAR(p.world().component<Velocity>(tank).angvel, torque / inertia * float(20 * frame),
                std::abs(torque / inertia) * 1e-3f);
    EXPECT_EQ(p.position(tank), glm::vec2(0, 0));
  }
}

TEST(PhysicsBodies, ImpulseLaunchesABulletOnceAndIsCleared) {
  PhysicsApp p;
  const float radius = 10.0f;
  const Entity bullet = p.dynamic_body({100, 50}, Collider::ball(radius));
  p.world().insert(bullet, ExternalImpulse{{0.0f, 30.0f}, 0.0f});
  p.frames(1);
  const float want = 30.0f / ball_mass(radius);  // ≈ 955 px/s
  EXPECT_NEAR(p.velocity(bullet).y, want, 0.5f);
  EXPECT_NEAR(p.velocity(bullet).x, 0.0f, 1e-4f);
  EXPECT_EQ(p.world().component<ExternalImpulse>(bullet).impulse, glm::vec2(0.0f));
  p.frames(30);
  EXPECT_NEAR(p.velocity(bullet).y, want, 0.5f);
  EXPECT_NEAR(p.position(bullet).y, 50.0f + want * float(31 * frame), 0.5f);
}

TEST(PhysicsBodies, VelocitySetByTheGameIsPushedInAndOthersAreKept) {
  PhysicsApp p;
  const Entity ball = p.dynamic_body({0, 0}, Collider::ball(10.0f));
  p.world().component<Velocity>(ball).linvel = {120.0f, 0.0f};
  p.frames(6);
  EXPECT_NEAR(p.position(ball).x, 120.0f * float(6 * frame), 1e-3f);
  // The game turns it round mid-flight.
  p.world().component<Velocity>(ball) = Velocity{{0.0f, -60.0f}, 1.5f};
  p.frames(6);
  EXPECT_NEAR(p.position(ball).x, 12.0f, 1e-3f);
  EXPECT_NEAR(p.position(ball).y, -60.0f * float(6 * frame), 1e-3f);
  EXPECT_NEAR(p.world().component<Transform>(ball).rotation_z(), 1.5f * float(6 * frame), 1e-4f);
  EXPECT_NEAR(p.velocity(ball).y, -60.0f, 1e-3f);
}

TEST(PhysicsBodies, OneFrameStepsAtMostTheCap) {
  struct Case {
    double delta;
    float time_scale;
  };
  const Case cases[] = {{1.0 / 60.0, 1.0f}, {0.1, 1.0f}, {1.0 / 120.0, 1.0f}, {1.0 / 60.0, 0.5f}, {0.5, 0.02f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "delta " << c.delta << " scale " << c.time_scale);
    PhysicsApp p({0, 0}, c.delta);
    p.world().resource<PhysicsConfig>().time_scale = c.time_scale;
    const Entity ball = p.dynamic_body({0, 0}, Collider::ball(10.0f));
    p.world().component<Velocity>(ball).linvel = {600.0f, 0.0f};
    p.frames(1);
    const double step = std::min(c.delta * double(c.time_scale), 1.0 / 60.0);
    EXPECT_NEAR(p.position(ball).x, float(600.0 * step), 1e-3f);
  }
}

// A game on its own timeline sets how long the frame is; the physics takes it
// in steps of at most the cap, so that a body under a force moves as it would
// over that many whole steps.
TEST(PhysicsBodies, ASetFrameTimeIsSimulatedWholeInCappedSteps) {
  const float cap = 1.0f / 60.0f;
  struct Case {
    float frame_time;
    int whole_steps;  // of the cap, before a remainder
  };
  for (const Case c : {Case{cap, 1}, Case{2.0f * cap, 2}, Case{2.5f * cap, 2}, Case{0.25f * cap, 0}, Case{0.0f, 0}}) {
    SCOPED_TRACE(testing::Message() << "frame time " << c.frame_time / cap << " steps");
    // The frame's own delta is far off: the set time is what counts.
    PhysicsApp pushed({0, 0}, 0.5), stepped({0, 0}, 1.0 / 60.0);
    pushed.world().resource<PhysicsConfig>().frame_time = c.frame_time;
    const Entity a = pushed.dynamic_body({0, 0}, Collider::ball(10.0f));
    const Entity b = stepped.dynamic_body({0, 0}, Collider::ball(10.0f));
    pushed.frames(1);  // into the world; it stands still
    stepped.frames(1);
    for (PhysicsApp* p : {&pushed, &stepped})
      p->world().insert(p == &pushed ? a : b, ExternalForce{{100.0f, 0.0f}, 0.0f});
    pushed.frames(1);
    // The same force over the same steps, one frame each.
    stepped.frames(c.whole_steps);
    const float rest = c.frame_time - float(c.whole_steps) * cap;
    if (rest > 1e-6f) {
      stepped.world().resource<PhysicsConfig>().frame_time = rest;
      stepped.frames(1);
    }
    EXPECT_NEAR(pushed.position(a).x, stepped.position(b).x, 1e-4f);
    EXPECT_NEAR(pushed.velocity(a).x, stepped.velocity(b).x, 1e-4f);
  }
  // Unset again, the frame's delta counts, capped as ever.
  PhysicsApp p({0, 0}, 0.1);
  p.world().resource<PhysicsConfig>().frame_time = 3.0f * cap;
  p.world().resource<PhysicsConfig>().frame_time.reset();
  const Entity ball = p.dynamic_body({0, 0}, Collider::ball(10.0f));
  p.world().component<Velocity>(ball).linvel = {600.0f, 0.0f};
  p.frames(1);
  EXPECT_NEAR(p.position(ball).x, 600.0f * cap, 1e-3f);
}

TEST(PhysicsBodies, PausedPipelineDoesNotStep) {
  PhysicsApp p;
  p.world().resource<PhysicsConfig>().physics_pipeline_active = false;
  const Entity ball = p.dynamic_body({0, 0}, Collider::ball(10.0f));
  p.world().component<Velocity>(ball).linvel = {600.0f, 0.0f};
  p.frames(5);
  EXPECT_EQ(p.position(ball), glm::vec2(0, 0));
  p.world().resource<PhysicsConfig>().physics_pipeline_active = true;
  p.frames(1);
  EXPECT_NEAR(p.position(ball).x, 10.0f, 1e-3f);
}

TEST(PhysicsBodies, BodyStartsAtItsTransformAndKeepsItsZ) {
  PhysicsApp p;
  Transform t = Transform::from_xyz(-40.0f, 25.0f, 3.0f);
  t.set_rotation_z(0.75f);
  const Entity e = p.world().spawn(t, RigidBody::dynamic, Collider::cuboid(10, 20));
  p.frames(2);
  const Transform& after = p.world().component<Transform>(e);
  EXPECT_NEAR(after.translation.x, -40.0f, 1e-4f);
  EXPECT_NEAR(after.translation.y, 25.0f, 1e-4f);
  EXPECT_EQ(after.translation.z, 3.0f);
  EXPECT_NEAR(after.rotation_z(), 0.75f, 1e-5f);
}

// The game moves a body by writing its Transform: a kinematic body led by the
// snapshots, a dynamic one put where the server says it is. The body goes
// there, and what the body meets is where the Transform says.
TEST(PhysicsBodies, ATransformTheGameWritesMovesTheBody) {
  PhysicsApp p;
  const Entity led =
      p.world().spawn(Transform::from_xyz(0.0f, 0.0f, 0.0f), RigidBody::kinematic, Collider::capsule_y(18.0f, 35.0f));
  const Entity tank = p.dynamic_body({400.0f, 0.0f}, Collider::capsule_y(18.0f, 35.0f));
  p.frames(2);
  p.world().component<Transform>(tank).translation = glm::vec3(-300.0f, 50.0f, 0.0f);
  p.world().component<Transform>(led).set_rotation_z(0.5f);
  p.frames(3);
  EXPECT_NEAR(p.position(tank).x, -300.0f, 0.01f) << "the written place held, not the body's old one";
  EXPECT_NEAR(p.position(tank).y, 50.0f, 0.01f);
  EXPECT_NEAR(p.world().component<Transform>(led).rotation_z(), 0.5f, 1e-4f);
  // Led onto the resting tank, the kinematic body pushes it away.
  p.world().component<Transform>(led).translation = glm::vec3(-300.0f, 50.0f, 0.0f);
  p.frames(5);
  EXPECT_GT(glm::distance(p.position(tank), glm::vec2(-300.0f, 50.0f)), 1.0f);
}

// The write-back always leaves a simulated body's rotation as its Box2D angle
// about z, whether the body turned, rested, or the game wrote a rotation in
// between; a rotation with the same angle about z does not move the body.
TEST(PhysicsBodies, TheWrittenBackRotationIsTheBodysAngleAboutZ) {
  struct Case {
    const char* name;
    float spin;                        // the body's angular velocity, rad/s
    std::optional<glm::quat> written;  // what the game writes after two frames
    bool body_turns_to_it;             // the body takes the written angle
  };
  const glm::vec3 z(0, 0, 1);
  const glm::quat tilted = glm::angleAxis(0.3f, z) * glm::angleAxis(0.2f, glm::vec3(1, 0, 0));
  const Case cases[] = {
      {"resting, left alone", 0.0f, std::nullopt, false},
      {"spinning, left alone", 2.0f, std::nullopt, false},
      {"resting, tilted in place", 0.0f, glm::angleAxis(0.0f, z) * glm::angleAxis(0.2f, glm::vec3(1, 0, 0)), false},
      {"resting, turned", 0.0f, glm::angleAxis(1.25f, z), true},
      {"resting, turned and tilted", 0.0f, tilted, true},
      {"spinning, turned", 2.0f, glm::angleAxis(-2.5f, z), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhysicsApp p;
    const Entity e = p.world().spawn(Transform::from_xyz(0.0f, 0.0f, 0.0f), RigidBody::dynamic,
                                     Collider::cuboid(10, 20), Velocity{{0.0f, 0.0f}, c.spin});
    p.frames(2);
    const b2Body* body = p.physics().body(e);
    ASSERT_NE(body, nullptr);
    float angle_before = body->GetAngle();
    if (c.written) {
      p.world().component<Transform>(e).rotation = *c.written;
      Transform t;
      t.rotation = *c.written;
      angle_before = t.rotation_z();
    }
    for (int n = 0; n < 3; ++n) {
      p.frames(1);
      const Transform& t = p.world().component<Transform>(e);
      EXPECT_EQ(t.rotation, glm::angleAxis(body->GetAngle(), z)) << "frame " << n;
    }
    if (c.spin == 0.0f) {
      EXPECT_EQ(body->GetAngle(), angle_before) << "a resting body keeps its angle";
    } else {
      EXPECT_NE(body->GetAngle(), angle_before) << "a spinning body turns on";
    }
    // Three frames of spin at most from the written angle.
    if (c.body_turns_to_it) {
      EXPECT_NEAR(body->GetAngle(), angle_before, std::abs(c.spin) * 0.06f + 1e-6f);
    }
  }
}

}  // namespace
}  // namespace zk::physics_test
