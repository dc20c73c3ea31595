/*
 * Runs the camera plugin in a bare App without a window system and checks the camera it spawns,
 * how the cursor maps to world units, and how the camera follows targets. Most tests share one
 * path: build an App with a fixed frame time, put a target or a Window into its World, call
 * update(), then read the camera's transform or WorldMousePos. The camera exists only after the
 * first update(), which runs start-up, so tests that place it by hand update once before. The
 * cursor is mapped through the camera as the previous frame left it, and this decides how many
 * updates a test needs.
 */
#include "camera/camera.h"

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/window.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>

namespace zk {
namespace {

// The manual delta makes each update() advance by exactly dt, so expected positions can be
// computed by hand.
std::unique_ptr<App> make_app(double dt = 1.0 / 60) {
  auto app = std::make_unique<App>();
  app->add_plugin(MinimalPlugins{});
  app->add_plugin(CameraPlugin{});
  app->set_manual_delta(dt);
  return app;
}

Transform& camera_transform(App& app) { return app.world().component<Transform>(main_camera(app.world(), "test")); }

// GlobalTransform is filled in here because one test reads it before any update has run. The z of
// 3 differs from the camera's, so following that also copied z would show.
Entity spawn_target(World& w, uint8_t priority, float x, float y) {
  Transform t = Transform::from_xyz(x, y, 3.0f);
  return w.spawn(FollowCameraTarget{priority}, t, GlobalTransform::from(t));
}

TEST(CreateCamera, SpawnsOneOrthographicCameraNearTheFarPlane) {
  auto app = make_app();
  app->update();
  Entity cam = main_camera(app->world(), "test");
  World& w = app->world();
  EXPECT_TRUE(w.has<Camera>(cam));
  EXPECT_TRUE(w.has<GlobalTransform>(cam));
  const auto& p = w.component<OrthographicProjection>(cam);
  EXPECT_EQ(p.near, 0.0f);
  EXPECT_EQ(p.far, 1000.0f);
  EXPECT_EQ(p.min_extent, glm::vec2(1000.0f, 1000.0f));
  // Depth runs from 0 to 1000, so something at z 0 is 999.9 away, just inside the far plane.
  EXPECT_EQ(w.component<Transform>(cam).translation, glm::vec3(0.0f, 0.0f, 999.9f));
  EXPECT_EQ(app->world().resource<WorldMousePos>().position, glm::vec2(0.0f));
}

struct ExtentCase {
  glm::vec2 window;
  glm::vec2 extent;
};

TEST(CameraProjection, ShowsAtLeastAThousandUnitsEachWay) {
  // The shorter side of the window gets 1000 units and the other keeps the aspect ratio: 1280x720
  // scales by 1000/720, giving about 1777.8 by 1000. The 500x500 case shows that a small window
  // still gets the full 1000.
  const std::array<ExtentCase, 4> cases{{
      {{1280, 720}, {1000.0f * 1280 / 720, 1000}},
      {{2000, 1000}, {2000, 1000}},
      {{720, 1280}, {1000, 1000.0f * 1280 / 720}},
      {{500, 500}, {1000, 1000}},
  }};
  OrthographicProjection p;
  for (const auto& c : cases) {
    glm::vec2 e = p.extent(c.window);
    EXPECT_FLOAT_EQ(e.x, c.extent.x) << c.window.x << "x" << c.window.y;
    EXPECT_FLOAT_EQ(e.y, c.extent.y) << c.window.x << "x" << c.window.y;
  }
}

struct CursorCase {
  glm::vec2 window;
  glm::vec2 camera;
  glm::vec2 cursor;
  glm::vec2 world;
};

TEST(UpdateMouse, MapsTheCursorThroughTheCamera) {
  // Expected world point = camera + (cursor / window - 0.5) * extent, with the cursor's origin at
  // the bottom left. For 1280x720 and cursor (640, 720) that is (0, 0.5) times (1777.8, 1000), so
  // (0, 500).
  const std::array<CursorCase, 6> cases{{
      {{2000, 1000}, {0, 0}, {1000, 500}, {0, 0}},        // centre
      {{2000, 1000}, {0, 0}, {2000, 500}, {1000, 0}},     // right edge, twice as wide as tall
      {{2000, 1000}, {0, 0}, {0, 0}, {-1000, -500}},      // bottom-left corner
      {{1280, 720}, {0, 0}, {640, 720}, {0, 500}},        // top edge: 1000 units tall
      {{1000, 2000}, {0, 0}, {1000, 2000}, {500, 1000}},  // taller than wide
      {{2000, 1000}, {300, -200}, {1000, 500}, {300, -200}},
  }};
  for (const auto& c : cases) {
    auto app = make_app();
    app->update();  // start-up spawns the camera
    camera_transform(*app).translation = glm::vec3(c.camera, 999.9f);
    app->update();  // propagates the moved camera
    app->world().insert_resource(Window{c.window.x, c.window.y, 1.0f, c.cursor, true});
    app->update();
    glm::vec2 got = app->world().resource<WorldMousePos>().position;
    EXPECT_NEAR(got.x, c.world.x, 1e-2f) << "cursor " << c.cursor.x << "," << c.cursor.y;
    EXPECT_NEAR(got.y, c.world.y, 1e-2f) << "cursor " << c.cursor.x << "," << c.cursor.y;
  }
}

TEST(UpdateMouse, CursorOutsideTheWindowKeepsTheLastPosition) {
  auto app = make_app();
  app->world().insert_resource(Window{2000, 1000, 1.0f, glm::vec2(1500, 750), true});
  app->update();
  const glm::vec2 inside = app->world().resource<WorldMousePos>().position;
  EXPECT_NEAR(inside.x, 500.0f, 1e-2f);
  EXPECT_NEAR(inside.y, 250.0f, 1e-2f);
  // An empty cursor_position stands for a cursor outside the window.
  app->world().resource<Window>().cursor_position.reset();
  app->update();
  EXPECT_EQ(app->world().resource<WorldMousePos>().position, inside);
}

TEST(UpdateMouse, WithoutAWindowDoesNothing) {
  auto app = make_app();
  // A value other than zero, so that a reset to the origin would be noticed too.
  app->world().resource<WorldMousePos>().position = {7, 8};
  app->update();
  app->update();
  EXPECT_EQ(app->world().resource<WorldMousePos>().position, glm::vec2(7, 8));
}

struct FollowCase {
  double dt;
  glm::vec2 expected;  // camera starts at the origin, target at (100, 50)
};

TEST(FollowCamera, MovesByFiveTimesTheFrameTimeAndLandsOnTheTargetPastAFifth) {
  // The step is min(5 * dt, 1) of the gap. At dt 0.3 an unclamped factor of 1.5 would put the
  // camera at (150, 75), past the target.
  const std::array<FollowCase, 5> cases{{
      {1.0 / 60, {100.0 / 12, 50.0 / 12}},  // an ordinary frame: a twelfth of the way
      {0.1, {50, 25}},                      // half-way
      {0.2, {100, 50}},                     // factor 1: lands on the target
      {0.3, {100, 50}},                     // factor 1.5, clamped to 1
      {2.0, {100, 50}},                     // a stall: still on the target, not past it
  }};
  for (const auto& c : cases) {
    auto app = make_app(c.dt);
    // Spawned before the first update, so that single update both creates the camera at the origin
    // and moves it exactly once.
    spawn_target(app->world(), 0, 100, 50);
    app->update();
    const glm::vec3 at = camera_transform(*app).translation;
    EXPECT_NEAR(at.x, c.expected.x, 1e-3f) << "dt " << c.dt;
    EXPECT_NEAR(at.y, c.expected.y, 1e-3f) << "dt " << c.dt;
    EXPECT_FLOAT_EQ(at.z, 999.9f);
  }
}

TEST(FollowCamera, ARunOfSlowFramesNeverRunsAway) {
  // Half-second frames with the target 75 units off: unclamped, the gap grew by half
  // again every frame (75, 113, 169, ... 1281).
  auto app = make_app(0.5);
  app->update();  // the camera exists from here on
  // Unclamped, the factor would be 5 * 0.5 = 2.5, leaving 1 - 2.5 = -1.5 times the gap: the camera
  // would swing to the other side, further out each time.
  camera_transform(*app).translation = {-75.0f, 0.0f, 999.9f};
  spawn_target(app->world(), 0, 0, 0);
  for (int frame = 1; frame <= 8; ++frame) {
    app->update();
    const glm::vec3 at = camera_transform(*app).translation;
    EXPECT_NEAR(glm::length(glm::vec2(at)), 0.0f, 1e-3f) << "frame " << frame;
  }
}

TEST(FollowCamera, TheMovedCameraIsAlreadyInTheWorldForTheRendererAndTheCursor) {
  auto app = make_app(1.0 / 60);
  spawn_target(app->world(), 0, 600, -300);
  // At the window's centre the offset is zero, so the mouse position must equal the camera's own.
  app->world().insert_resource(Window{2000, 1000, 1.0f, glm::vec2(1000, 500), true});
  for (int frame = 0; frame < 5; ++frame) {
    app->update();
    World& w = app->world();
    const Entity cam = main_camera(w, "test");
    // Copied by value, because the second update below moves the camera again.
    const glm::vec3 local = w.component<Transform>(cam).translation;
    // The camera is still closing in, by (50, -25) in the first frame, so a GlobalTransform one
    // frame behind would differ.
    EXPECT_EQ(w.component<GlobalTransform>(cam).translation(), local) << "frame " << frame;
    // Next frame's cursor (at the window centre) maps onto the camera drawn in this one.
    app->update();
    const glm::vec2 mouse = w.resource<WorldMousePos>().position;
    EXPECT_NEAR(mouse.x, local.x, 1e-2f) << "frame " << frame;
    EXPECT_NEAR(mouse.y, local.y, 1e-2f) << "frame " << frame;
  }
}

TEST(FollowCamera, FollowsTheHighestPriority) {
  // At dt 0.2 the factor is 1, so one update lands on the chosen target and the position tells
  // which it was.
  auto app = make_app(0.2);
  spawn_target(app->world(), 1, -300, 0);
  // Spawned neither first nor last, so picking by spawn order would fail.
  spawn_target(app->world(), 7, 200, 100);
  spawn_target(app->world(), 3, 0, -400);
  app->update();
  EXPECT_NEAR(camera_transform(*app).translation.x, 200.0f, 1e-3f);
  EXPECT_NEAR(camera_transform(*app).translation.y, 100.0f, 1e-3f);
}

TEST(FollowCamera, EqualPrioritiesFollowTheLastVisited) {
  auto app = make_app(0.2);
  World& w = app->world();
  spawn_target(w, 2, -300, 0);
  spawn_target(w, 2, 200, 100);
  glm::vec2 last_visited{0.0f};
  // Visiting order belongs to the view, so it is observed here instead of being assumed to match
  // spawn order.
  w.view<const FollowCameraTarget, const GlobalTransform>().each(
      [&](const FollowCameraTarget&, const GlobalTransform& g) { last_visited = glm::vec2(g.translation()); });
  app->update();
  EXPECT_NEAR(camera_transform(*app).translation.x, last_visited.x, 1e-3f);
  EXPECT_NEAR(camera_transform(*app).translation.y, last_visited.y, 1e-3f);
}

TEST(FollowCamera, WithoutATargetTheCameraStays) {
  auto app = make_app(0.5);
  app->update();
  // Away from the origin, and at dt 0.5 any pull would be a full jump in one frame.
  camera_transform(*app).translation = {12, 34, 999.9f};
  app->update();
  EXPECT_EQ(camera_transform(*app).translation, glm::vec3(12, 34, 999.9f));
}

struct CameraCountCase {
  const char* system;
  int cameras;
  const char* message;
};

TEST(CameraDeathTest, NoneOrTwoMainCamerasStopTheProgram) {
  const std::array<CameraCountCase, 4> cases{{
      {"update_mouse", 0, "update_mouse: expected exactly one MainCamera, found 0"},
      {"update_mouse", 2, "update_mouse: expected exactly one MainCamera, found 2"},
      {"follow_camera", 0, "follow_camera: expected exactly one MainCamera, found 0"},
      {"follow_camera", 2, "follow_camera: expected exactly one MainCamera, found 2"},
  }};
  for (const auto& c : cases) {
    App app;
    app.add_plugin(MinimalPlugins{});
    // CameraPlugin is left out because its start-up would add a camera of its own, so the resource
    // it would otherwise provide is inserted by hand.
    app.insert_resource(WorldMousePos{});
    for (int i = 0; i < c.cameras; ++i) create_camera(app.world());
    app.world().apply_commands();
    SystemFn fn = std::string_view(c.system) == "update_mouse" ? SystemFn(update_mouse) : SystemFn(follow_camera);
    app.add_system(Stage::update, c.system, fn);
    // The update runs in a child process, so the loop survives it. With no Window and no target
    // present, both systems must count cameras before they look for either.
    EXPECT_DEATH(app.update(), c.message);
  }
}

}  // namespace
}  // namespace zk
