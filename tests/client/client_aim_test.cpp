// Aim that keeps up with the camera: driving at top speed with the cursor still on
// the screen, each turret is drawn pointing at the point drawn under the cursor.
#include "support/headless/headless_client.h"

#include "engine/window.h"
#include "physics/components.h"
#include "render/detail/sprite_batch.h"

#include <glm/gtc/constants.hpp>

#include <cmath>

namespace zk {
namespace {

using test::HeadlessClient;

constexpr glm::vec2 window_size{1280.0f, 720.0f};

// The world point drawn under `cursor` (logical pixels, origin bottom-left), through
// the camera the renderer draws with this frame.
glm::vec2 drawn_under(World& w, glm::vec2 cursor) {
  const auto view_projection = camera_view_projection(w, window_size);
  EXPECT_TRUE(view_projection);
  const glm::vec2 ndc = cursor / window_size * 2.0f - 1.0f;
  const glm::vec4 p = glm::inverse(view_projection.value_or(glm::mat4(1.0f))) * glm::vec4(ndc, 0.0f, 1.0f);
  return glm::vec2(p) / p.w;
}

// Degrees between the turret's drawn +y and the line from its drawn pivot to `target`.
float aim_error_degrees(World& w, Entity turret, glm::vec2 target) {
  const GlobalTransform& g = w.component<GlobalTransform>(turret);
  const glm::vec2 up = glm::normalize(glm::vec2(g.matrix[1]));
  const glm::vec2 to = glm::normalize(target - glm::vec2(g.translation()));
  return std::acos(std::clamp(glm::dot(up, to), -1.0f, 1.0f)) * 180.0f / glm::pi<float>();
}

TEST(ClientAim, AtTopSpeedTheDrawnTurretPointsAtTheCursor) {
  struct Case {
    const char* name;
    double dt;
    glm::vec2 cursor;  // fixed on the screen the whole time
  } cases[] = {
      {"60 Hz, cursor ahead and right", 1.0 / 60.0, {900.0f, 600.0f}},
      {"60 Hz, cursor beside the tank", 1.0 / 60.0, {1000.0f, 360.0f}},
      {"144 Hz, cursor behind and left", 1.0 / 144.0, {300.0f, 120.0f}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    HeadlessClient c(tc.dt);
    c.world().insert_resource(Window{window_size.x, window_size.y, 1.0f, tc.cursor, true});
    c.update(int(0.5 / tc.dt));  // the two tanks push apart and settle
    const test::TankParts tank = c.assault();
    c.keys().press(KeyCode::w);
    c.update(int(3.0 / tc.dt));
    const float speed = glm::length(c.world().component<Velocity>(tank.body).linvel);
    ASSERT_GT(speed, 630.0f) << "not at top speed (640)";
    float worst = 0.0f;
    for (int f = 0; f < 30; ++f) {
      c.update();
      worst = std::max(worst, aim_error_degrees(c.world(), tank.turret, drawn_under(c.world(), tc.cursor)));
    }
    EXPECT_LT(worst, 0.5f) << "at " << speed << " units/s";
    c.keys().release(KeyCode::w);
  }
}

}  // namespace
}  // namespace zk
