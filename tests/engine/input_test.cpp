/*
 * Checks button state through two paths: a system that samples one key during four app updates,
 * and a bare ButtonInput driven by hand. Held state lasts until a release, while the just-pressed
 * and just-released marks last until they are cleared.
 */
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
    seen.push_back({k.pressed(KeyCode::w), k.just_pressed(KeyCode::w), k.just_released(KeyCode::w)});
  });
  // This reference is kept across updates, so the resource has to stay at the same address.
  // Presses made before an update are seen by the system in that update.
  auto& keys = app.world().resource<ButtonInput<KeyCode>>();
  keys.press(KeyCode::w);
  app.update();
  keys.press(KeyCode::w);  // a repeat press while held is not a new press
  app.update();
  keys.release(KeyCode::w);
  app.update();
  app.update();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_TRUE(seen[0].held && seen[0].down && !seen[0].up);
  EXPECT_TRUE(seen[1].held && !seen[1].down && !seen[1].up);
  EXPECT_TRUE(!seen[2].held && !seen[2].down && seen[2].up);
  EXPECT_TRUE(!seen[3].held && !seen[3].down && !seen[3].up);
}

// A press and a release between two clears leave both marks set, so a quick click is not lost.
// Clearing drops the marks but not the held state of the right button.
TEST(Input, MouseButtonsAreIndependent) {
  ButtonInput<MouseButton> m;
  m.press(MouseButton::left);
  m.press(MouseButton::right);
  m.release(MouseButton::left);
  EXPECT_FALSE(m.pressed(MouseButton::left));
  EXPECT_TRUE(m.just_pressed(MouseButton::left));
  EXPECT_TRUE(m.just_released(MouseButton::left));
  EXPECT_TRUE(m.pressed(MouseButton::right));
  m.clear();
  EXPECT_TRUE(m.pressed(MouseButton::right));
  EXPECT_FALSE(m.just_pressed(MouseButton::right));
}

}  // namespace
}  // namespace zk
