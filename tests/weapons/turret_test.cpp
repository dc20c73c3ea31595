/*
 * Checks that a turret turns towards the mouse and that its guns turn with it. Each test builds a
 * body with a turret as its child, places the mouse in world coordinates, runs a few frames and
 * compares rotations. The local rotation is relative to the body and the global one includes it,
 * so the turret has to subtract the body's angle to point at the mouse. More than one frame is run
 * because global transforms are propagated from parent to child during an update.
 */
#include "weapons_fixture.h"

#include <gtest/gtest.h>
#include <glm/gtc/constants.hpp>

namespace zk {
namespace {

using testing::WeaponsWorld;

// Multiplying by this turns degrees into radians.
constexpr float deg = glm::pi<float>() / 180.0f;

// A body (no physics) at `body_pos` rotated by `body_angle`, with a turret child.
struct Rig {
  Entity body, turret;
  Rig(WeaponsWorld& ww, glm::vec2 body_pos, float body_angle, bool controllable = true) {
    Commands cmd = ww.cmd();
    TurretBuilder tb(cmd);
    if (controllable) tb.controllable();
    turret = tb.build();
    Transform t = Transform::from_xyz(body_pos.x, body_pos.y, 1.0f);
    t.set_rotation_z(body_angle);
    body = cmd.spawn(t, GlobalTransform{}).id();
    cmd.add_child(body, turret);
    // Without this the entities and their parent link would still be waiting in the command queue
    // when the test reads them.
    ww.apply();
  }
};

TEST(Turrets, AimAtTheMouse) {
  // `local` is the turret's angle within its body and `world` the sum of both: −120° in a body at
  // +30° gives −90°.
  struct Case {
    const char* name;
    float body_angle;
    glm::vec2 mouse;  // relative to the turret
    float local, world;
  };
  // Zero is straight up, so a mouse to the right means −90° in the world. With the mouse on the
  // pivot there is no direction to take, and the turret settles at world angle 0, which in a body
  // at +30° is −30° locally.
  const Case cases[] = {
      {"above", 0, {0, 100}, 0, 0},
      {"right", 0, {100, 0}, -90 * deg, -90 * deg},
      {"left", 0, {-100, 0}, 90 * deg, 90 * deg},
      {"body +30, right", 30 * deg, {100, 0}, -120 * deg, -90 * deg},
      {"on the pivot", 30 * deg, {0, 0}, -30 * deg, 0},
  };
  for (const Case& c : cases) {
    WeaponsWorld ww;
    Rig rig(ww, {300, -200}, c.body_angle);
    ww.set_mouse(300 + c.mouse.x, -200 + c.mouse.y);
    ww.run(2);  // the first frame aims against a parent angle not yet propagated
    EXPECT_NEAR(ww.w().component<Transform>(rig.turret).rotation_z(), c.local, 1e-4f) << c.name;
    EXPECT_NEAR(ww.w().component<GlobalTransform>(rig.turret).rotation_z(), c.world, 1e-4f) << c.name;
  }
}

TEST(Turrets, AnUncontrollableTurretNeverTurns) {
  WeaponsWorld ww;
  Rig rig(ww, {0, 0}, 0, /*controllable=*/false);
  ww.set_mouse(100, 0);
  ww.run(3);
  // Compared exactly, since a rotation that is never written stays at its initial zero.
  EXPECT_EQ(ww.w().component<Transform>(rig.turret).rotation_z(), 0.0f);
}

TEST(Turrets, ATurretWithTwoGunsTurnsBothKeepingTheirOffsets) {
  WeaponsWorld ww;
  Commands cmd = ww.cmd();
  Entity g1 = GunBuilder(cmd, 20, 40).build();
  Entity g2 = GunBuilder(cmd, -20, 40).build();
  Entity turret = TurretBuilder(cmd).controllable().with_gun(g1).with_gun(g2).build();
  Entity body = cmd.spawn(Transform::from_xyz(0, 0, 1), GlobalTransform{}).id();
  cmd.add_child(body, turret);
  ww.apply();
  ww.set_mouse(-500, 0);  // to the left: +90°
  ww.run(3);
  // (20, 40) turned a quarter counter-clockwise is (−40, 20).
  glm::vec3 p1 = ww.w().component<GlobalTransform>(g1).translation();
  // The second gun starts at (−20, 40), so the same quarter turn takes it to (−40, −20).
  glm::vec3 p2 = ww.w().component<GlobalTransform>(g2).translation();
  EXPECT_NEAR(p1.x, -40, 1e-3f);
  EXPECT_NEAR(p1.y, 20, 1e-3f);
  EXPECT_NEAR(p2.x, -40, 1e-3f);
  EXPECT_NEAR(p2.y, -20, 1e-3f);
  // The gun is not aimed itself; it gets the 90° from its turret.
  EXPECT_NEAR(ww.w().component<GlobalTransform>(g1).rotation_z(), 90 * deg, 1e-4f);
}

}  // namespace
}  // namespace zk
