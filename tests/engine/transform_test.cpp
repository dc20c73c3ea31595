/*
 * Checks how local transforms combine down a parent and child chain into world ones. Entities get
 * a Transform at spawn, add_child links them, and the GlobalTransform is read once propagation has
 * run. The first test reaches propagation through app.update(), the second calls
 * propagate_transforms on a bare World, and the last needs no world at all.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>
#include <glm/gtc/constants.hpp>

namespace zk {
namespace {

void expect_vec(glm::vec3 got, glm::vec3 want) {
  EXPECT_NEAR(got.x, want.x, 1e-4f);
  EXPECT_NEAR(got.y, want.y, 1e-4f);
  EXPECT_NEAR(got.z, want.z, 1e-4f);
}

TEST(Transforms, ChildFollowsParentTranslationAndRotation) {
  App app;
  app.add_plugin(MinimalPlugins{});
  World& w = app.world();
  Entity parent = w.spawn(Transform::from_xyz(100, 50, 1));
  Entity child = w.spawn(Transform::from_xyz(0, 20, 0.5f));
  Entity grandchild = w.spawn(Transform::from_xyz(10, 0, 0));
  w.add_child(parent, child);
  w.add_child(child, grandchild);
  app.update();
  expect_vec(w.component<GlobalTransform>(child).translation(), {100, 70, 1.5f});

  // Quarter turn counter-clockwise: the child's +y offset becomes −x.
  w.component<Transform>(parent).set_rotation_z(glm::half_pi<float>());
  w.component<Transform>(parent).translation = {-30, 0, 1};
  app.update();
  // The turned offset (0, 20) is (−20, 0), so x is −30 − 20 = −50, while z still adds up to 1 +
  // 0.5.
  expect_vec(w.component<GlobalTransform>(child).translation(), {-50, 0, 1.5f});
  EXPECT_NEAR(w.component<GlobalTransform>(child).rotation_z(), glm::half_pi<float>(), 1e-5f);
  // grandchild: (10, 0) in the child's frame, turned a quarter: (0, 10) further.
  expect_vec(w.component<GlobalTransform>(grandchild).translation(), {-50, 10, 1.5f});
}

TEST(Transforms, WorldIsParentWorldTimesLocalWithScale) {
  World w;
  Transform pt = Transform::from_xyz(5, 5, 0);
  pt.scale = {2, 2, 1};
  pt.set_rotation_z(0.3f);
  Entity parent = w.spawn(pt);
  Transform ct = Transform::from_xyz(1, 2, 3);
  ct.set_rotation_z(-0.7f);
  Entity child = w.spawn(ct);
  w.add_child(parent, child);
  propagate_transforms(w);
  // The parent's matrix stands on the left, so its scale and turn act on the child's offset;
  // swapping the factors gives another matrix.
  glm::mat4 want = pt.matrix() * ct.matrix();
  const glm::mat4& got = w.component<GlobalTransform>(child).matrix;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], 1e-5f);
  // 0.3 − 0.7 = −0.4. The angles simply add because the parent scales x and y alike.
  EXPECT_NEAR(w.component<GlobalTransform>(child).rotation_z(), -0.4f, 1e-5f);
}

TEST(Transforms, RotationZRoundTrips) {
  for (float a : {0.0f, 0.5f, -1.0f, 3.0f, -3.0f}) {
    Transform t = Transform::from_rotation_z(a);
    EXPECT_NEAR(t.rotation_z(), a, 1e-5f);
    EXPECT_NEAR(GlobalTransform::from(t).rotation_z(), a, 1e-5f);
  }
  // Unrotated things point along +y.
  expect_vec(Transform{}.up(), {0, 1, 0});
  expect_vec(Transform::from_rotation_z(glm::half_pi<float>()).up(), {-1, 0, 0});
}

}  // namespace
}  // namespace zk
