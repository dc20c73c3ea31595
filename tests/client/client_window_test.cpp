// The client as a player meets it: its window, the arena, driving, firing, panels.
#include "client_fixture.h"

#include <X11/keysym.h>

#include <set>

namespace zk::e2e {
namespace {

TEST_F(ClientWindow, TitledAt1280By720OnTheClearColourWithAMinimumSize) {
  EXPECT_EQ(x_->title(*window_).rfind("Zarnok (", 0), 0u) << x_->title(*window_);
  EXPECT_EQ(x_->title(*window_).back(), ')');
  WindowGeometry g = x_->geometry(*window_);
  EXPECT_EQ(g.width, 1280);
  EXPECT_EQ(g.height, 720);
  // Nothing is drawn in the top-right corner: exactly the clear colour.
  EXPECT_EQ(shot().at(1270, 10), background);
  SizeHints hints = x_->size_hints(*window_);
  ASSERT_TRUE(hints.min_size);
  EXPECT_EQ(*hints.min_size, std::make_pair(180, 120));
  Screenshot s = shot();
  ASSERT_TRUE(s.save_png(std::string(ZARNOK_SCREENSHOT_DIR) + "/zarnok-window.png"));
}

TEST_F(ClientWindow, ArenaBoxEdgesAreHard) {
  Screenshot s = shot();
  // Across box 1's left and right edges every pixel is background or box, nothing between.
  int box_pixels = 0;
  for (int x = 740; x < 1120; ++x) {
    Rgb p = s.at(x, 72);
    EXPECT_TRUE(near(p, background, 0) || near(p, box_colour)) << "blended pixel at x " << x;
    box_pixels += near(p, box_colour) ? 1 : 0;
  }
  EXPECT_NEAR(box_pixels, 288, 4);
}

TEST_F(ClientWindow, HoldingWDrivesAndTheCameraFollows) {
  auto top_of_box = [&](const Screenshot& s) {
    for (int y = 0; y < s.height; ++y)
      if (near(s.at(928, y), box_colour)) return y;
    return -1;
  };
  const int before = top_of_box(shot());
  x_->focus(*window_);
  x_->key_down(XK_w);
  std::this_thread::sleep_for(1500ms);
  x_->key_up(XK_w);
  const int after = top_of_box(shot());
  // The tank drove up, the camera followed, so the scene slid down the screen.
  EXPECT_GT(after, before + 20) << "box top moved from row " << before << " to " << after;
}

TEST_F(ClientWindow, HoldingTheLeftButtonFiresBulletsAheadOfTheTank) {
  auto busy = [&](const Screenshot& s) {
    std::set<std::pair<int, int>> px;
    for (int y = 0; y < 260; y += 2)
      for (int x = 560; x < 720; x += 2)
        if (!near(s.at(x, y), background, 3)) px.insert({x, y});
    return px;
  };
  EXPECT_TRUE(busy(shot()).empty()) << "nothing above the tank before firing";
  x_->move_pointer(*window_, 640, 60);
  std::this_thread::sleep_for(300ms);
  x_->button(1, true);
  std::this_thread::sleep_for(1000ms);
  auto first = busy(shot());
  std::this_thread::sleep_for(150ms);
  auto second = busy(shot());
  x_->button(1, false);
  EXPECT_FALSE(first.empty()) << "bullets should fly through the region above the tank";
  EXPECT_NE(first, second) << "and move from frame to frame";
}

TEST_F(ClientWindow, APanelTakesItsHoverColourUnderTheMouse) {
  constexpr Rgb normal{0, 178, 255}, hover{20, 118, 255};
  // Panel 1 (y −200, 300 × 70) sits around row 504; its tiles' white middles show the
  // tint exactly. Count both colours there (the camera may drift a little meanwhile).
  auto count = [&](Rgb colour) {
    Screenshot s = shot();
    int n = 0;
    for (int y = 460; y < 550; ++y)
      for (int x = 520; x < 760; ++x) n += s.at(x, y) == colour ? 1 : 0;
    return n;
  };
  x_->move_pointer(*window_, 1200, 700);
  std::this_thread::sleep_for(300ms);
  EXPECT_GT(count(normal), 100);
  EXPECT_EQ(count(hover), 0);
  x_->move_pointer(*window_, 640, 504);
  std::this_thread::sleep_for(400ms);
  EXPECT_GT(count(hover), 100);
  EXPECT_EQ(count(normal), 0);
  x_->move_pointer(*window_, 1200, 700);
  std::this_thread::sleep_for(400ms);
  EXPECT_GT(count(normal), 100);
  EXPECT_EQ(count(hover), 0);
}

TEST_F(ClientWindow, EscapeEndsTheProcessWithStatusZero) {
  x_->focus(*window_);
  x_->key_down(XK_Escape);
  x_->key_up(XK_Escape);
  auto status = client_.wait(2s);
  ASSERT_TRUE(status) << "still running 2 s after Escape";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace zk::e2e
