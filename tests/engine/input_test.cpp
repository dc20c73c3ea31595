#include "engine/engine.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(Input, HeldJustPressedAndJustReleasedAcrossFrames) {
  App app;
  app.add_plugin(MinimalPlugins{});
  struct Seen {
    bool held, down, up;
  };
  std::vector<Seen> seen;
  app.add_system(Stage::update, "watch_w", [&](World& w) {
    const auto& k = w.resource<ButtonInput<KeyCode>>();
    seen.push_back({k.pressed(KeyCode::W), k.just_pressed(KeyCode::W), k.just_released(KeyCode::W)});
  });
  auto& keys = app.world().resource<ButtonInput<KeyCode>>();
  keys.press(KeyCode::W);
  app.update();
  keys.press(KeyCode::W);  // a repeat press while held is not a new press
  app.update();
  keys.release(KeyCode::W);
  app.update();
  app.update();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_TRUE(seen[0].held && seen[0].down && !seen[0].up);
  EXPECT_TRUE(seen[1].held && !seen[1].down && !seen[1].up);
  EXPECT_TRUE(!seen[2].held && !seen[2].down && seen[2].up);
  EXPECT_TRUE(!seen[3].held && !seen[3].down && !seen[3].up);
}

TEST(Input, MouseButtonsAreIndependent) {
  ButtonInput<MouseButton> m;
  m.press(MouseButton::Left);
  m.press(MouseButton::Right);
  m.release(MouseButton::Left);
  EXPECT_FALSE(m.pressed(MouseButton::Left));
  EXPECT_TRUE(m.just_pressed(MouseButton::Left));
  EXPECT_TRUE(m.just_released(MouseButton::Left));
  EXPECT_TRUE(m.pressed(MouseButton::Right));
  m.clear();
  EXPECT_TRUE(m.pressed(MouseButton::Right));
  EXPECT_FALSE(m.just_pressed(MouseButton::Right));
}

}  // namespace
}  // namespace zk
