/*
 * Follows bullets from a spawn event to their end in a simulated world, one frame at a time. Most
 * tests send the event themselves and then read the bullet's components for launch, spawn order,
 * lifetime and bounce; the last one lets a real gun fire and inspects the event instead. Every
 * test builds its own world, so no bullet or pending event carries over. Frames have to be run
 * between sending and reading, because the event is acted on only during an update.
 */
#include "weapons_fixture.h"

#include <gtest/gtest.h>
#include <glm/gtc/constants.hpp>

namespace zk {
namespace {

using testing::WeaponsWorld;

// The hue of 120 given here is the one the launch test expects back in the sprite's colour.
void send(WeaponsWorld& ww, glm::vec2 pos, float angle) {
  send_event(ww.w(), SpawnBulletEvent{pos, angle, EntityColor::hue_shift(120, 20)});
}

TEST(Bullets, SpawnedFromTheEventAndLaunchedAlongTheGunsUpAxis) {
  struct Case {
    float angle;
    glm::vec2 direction;
  };
  // Angles run counter-clockwise from straight up, so the direction is (−sin, cos): a quarter turn
  // gives (−1, 0), which is left.
  for (Case c : {Case{0.0f, {0, 1}}, Case{glm::half_pi<float>(), {-1, 0}}, Case{-glm::half_pi<float>(), {1, 0}}}) {
    WeaponsWorld ww;
    send(ww, {100, 50}, c.angle);
    ww.run(1);  // spawned at the end of the update stage, enters physics the same frame
    auto [e, bullet, t, sprite] = ww.w().view<Bullet, Transform, Sprite>().single();
    EXPECT_EQ(bullet.angle, c.angle);
    EXPECT_NEAR(t.rotation_z(), c.angle, 1e-5f) << "the sprite turns with the launch angle";
    EXPECT_EQ(sprite.custom_size, glm::vec2(12, 35));
    EXPECT_EQ(sprite.color, Color::hsla(120, 1, 0.6f, 1));
    ww.run(1);
    const glm::vec2 v = ww.w().component<Velocity>(e).linvel;
    // 30 / 100 kg·m/s on π·0.01 kg is about 9.55 m/s.
    EXPECT_NEAR(glm::length(v), 955.0f, 5.0f);
    // The dot product of two unit vectors is 1 only when they point the same way, so this checks
    // direction apart from speed.
    EXPECT_NEAR(glm::dot(glm::normalize(v), c.direction), 1.0f, 1e-4f);
    glm::vec3 p = ww.w().component<Transform>(e).translation;
    // The distance covered along the launch direction. One frame at 955 units per second is about
    // 15.9 units, so 5 leaves room while still proving movement.
    EXPECT_GT(glm::dot(glm::vec2(p) - glm::vec2(100, 50), c.direction), 5.0f);
    EXPECT_EQ(p.z, 0.0f);
  }
}

TEST(Bullets, ThreeEventsInAFrameMakeThreeBulletsInOrder) {
  WeaponsWorld ww;
  // Launched straight up, the bullets keep their starting x, which therefore identifies the event
  // each came from.
  for (int i = 0; i < 3; ++i) send(ww, {float(i) * 100, 0}, 0);
  ww.run(1);
  std::vector<float> xs;
  ww.w().view<Bullet, Transform>().each([&](Bullet&, Transform& t) { xs.push_back(t.translation.x); });
  ASSERT_EQ(xs.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(xs[i], float(i) * 100, 1e-3f) << "spawned in event order";
}

TEST(Bullets, GoneWhenTheirAgeReachesFifteenSecondsAtAnyFrameRate) {
  // The 0.0 is no real step: it selects the run whose frame length changes as it goes.
  for (double dt : {1.0 / 60.0, 1.0 / 30.0, 0.0}) {
    WeaponsWorld ww(dt == 0.0 ? 1.0 / 60.0 : dt);
    send(ww, {0, 0}, 0);
    ww.run(1);
    double age = ww.app.world().resource<Time>().delta_seconds();
    int frame = 0;
    // The cap ends the loop if a bullet never goes away. 15 s takes about 900 frames at 1/60 s,
    // 450 at 1/30 s and some 620 in the varying run.
    while (ww.bullets() == 1 && frame < 5000) {
      if (dt == 0.0) ww.app.set_manual_delta(frame % 3 == 0 ? 1.0 / 20.0 : 1.0 / 90.0);  // varying
      ww.run(1);
      ++frame;
      // The age can be read only while the bullet exists, so the last value seen alive is kept for
      // the checks after the loop.
      if (ww.bullets() == 1) age = std::get<1>(ww.w().view<Bullet>().single()).age;
    }
    ASSERT_EQ(ww.bullets(), 0u);
    EXPECT_LT(age, 15.0) << "alive only while younger than 15 s (dt " << dt << ")";
    // The last living age can fall short of 15 s by at most one frame, and the longest frame used
    // is 1/20 s.
    EXPECT_GT(age, 15.0 - 1.0 / 20.0 - 1e-3) << "despawned on the first frame reaching 15 s (dt " << dt << ")";
  }
}

TEST(Bullets, BounceOffAFixedBoxAtTheAveragedRestitution) {
  WeaponsWorld ww;
  // A wall above the launch point; a bullet at restitution 0.5 against 0 bounces at 0.25.
  ww.w().spawn(Transform::from_xyz(0, 300, 0), GlobalTransform{}, Collider::cuboid(500, 20));
  send(ww, {0, 0}, 0);
  // Two frames give the bullet its launch speed while it is still well below the wall.
  ww.run(2);
  Entity e = std::get<0>(ww.w().view<Bullet>().single());
  const float speed = ww.w().component<Velocity>(e).linvel.y;
  ASSERT_GT(speed, 900.0f);
  // One second is ample: 300 units at about 955 per second take roughly 0.3 s.
  ww.run(60);
  const float back = ww.w().component<Velocity>(e).linvel.y;
  EXPECT_LT(back, 0.0f);
  EXPECT_NEAR(-back / speed, 0.25f, 0.05f);
}

TEST(Bullets, AGunShotCarriesTheGunsWorldPlaceAndColour) {
  WeaponsWorld ww;
  Commands cmd = ww.cmd();
  Entity gun = GunBuilder(cmd, 0, 70)
                   .shootable(testing::hold_left(0.1f), 0)
                   .with_accent_graphics(ImageHandle{}, EntityColor::fixed(Color::rgb(0, 1, 0)))
                   .build();
  Entity turret = TurretBuilder(cmd).with_gun(gun).build();
  Transform bt = Transform::from_xyz(10, 20, 1);
  bt.set_rotation_z(glm::half_pi<float>());
  Entity body = cmd.spawn(bt, GlobalTransform{}).id();
  cmd.add_child(body, turret);
  // Commands are only queued until this point; the gun, turret and body must exist before the
  // first frame.
  ww.apply();
  ww.mouse().press(MouseButton::left);
  EventReader<SpawnBulletEvent> reader;
  std::vector<SpawnBulletEvent> shots;
  // Six frames of 1/60 s make up the 0.1 s cooldown, so the single shot falls on the last of them.
  for (int i = 0; i < 6; ++i) {
    ww.run(1);
    for (const auto& ev : reader.read(ww.w())) shots.push_back(ev);
  }
  ASSERT_EQ(shots.size(), 1u);
  // (0, 70) in a body turned a quarter: (−70, 0) from (10, 20).
  EXPECT_NEAR(shots[0].position.x, -60.0f, 1e-3f);
  EXPECT_NEAR(shots[0].position.y, 20.0f, 1e-3f);
  // Only the body is turned, so the shot's angle must have come down through turret and gun.
  EXPECT_NEAR(shots[0].angle, glm::half_pi<float>(), 1e-5f);
  EXPECT_EQ(shots[0].color.shown_color(), Color::rgb(0, 1, 0));
}

}  // namespace
}  // namespace zk
