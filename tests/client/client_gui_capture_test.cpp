// The "Connection State" window takes its own input, with real X input on Xvfb: a
// click held on one of its buttons fires no gun, and typing into its address field
// drives no tank. The same presses outside the window do (so the checks can fail).
#include "client_fixture.h"
#include "support/net/loopback_port.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cmath>
#include <string>

namespace zk::e2e {
namespace {

// Rows of the window's widgets while not connected (ImGui's default layout at (60, 60)).
constexpr int field_row = 131, connect_row = 153;
// The window's extent (about 320 wide once a parse error shows), with a margin, kept
// out of the scene comparisons.
constexpr int window_right = 360, window_bottom = 240;
constexpr int tank_x = 640, tank_y = 360;  // the camera keeps the assault tank in the middle

// Which pixels of the scene (outside the debug window) are not background, every
// other pixel: tints cycle, but shapes and places change only when something moves.
// The cycling tint still flips a few faint edge pixels from look to look.
std::vector<bool> scene_mask(const Screenshot& s) {
  std::vector<bool> mask;
  for (int y = 0; y < s.height; y += 2)
    for (int x = 0; x < s.width; x += 2)
      if (x > window_right || y > window_bottom) mask.push_back(!near(s.at(x, y), background, 3));
  return mask;
}
constexpr int noise = 40;   // differences between two looks at a scene at rest
constexpr int moved = 200;  // a tank that drove or turned for 0.4 s changes far more

int differences(const std::vector<bool>& a, const std::vector<bool>& b) {
  int n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i] ? 1 : 0;
  return n;
}

// Non-background pixels on the way from the tank toward window point (x, y), from
// just past the guns' muzzles to well before the point: where bullets fly.
int busy_toward(const Screenshot& s, int x, int y) {
  const float dx = float(x - tank_x), dy = float(y - tank_y);
  const float length = std::sqrt(dx * dx + dy * dy);
  int n = 0;
  for (float along = 110.0f; along <= 250.0f; along += 2.0f)
    for (float across = -10.0f; across <= 10.0f; across += 2.0f) {
      const int px = int(float(tank_x) + (dx * along - dy * across) / length);
      const int py = int(float(tank_y) + (dy * along + dx * across) / length);
      n += near(s.at(px, py), background, 3) ? 0 : 1;
    }
  return n;
}

class GuiCapture : public ClientWindow {
 protected:
  // Waits until two looks 300 ms apart show the same scene: the tanks have pushed
  // apart and stopped.
  std::vector<bool> settled_scene() {
    auto deadline = std::chrono::steady_clock::now() + 15s;
    std::vector<bool> last = scene_mask(shot());
    for (;;) {
      std::this_thread::sleep_for(300ms);
      std::vector<bool> now = scene_mask(shot());
      if (differences(last, now) <= noise) return now;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the scene never came to rest";
        return now;
      }
      last = std::move(now);
    }
  }
  // Holds the left button at (x, y) for 1.2 s; the most bullet pixels seen on the way.
  int hold_click_at(int x, int y) {
    x_->move_pointer(*window_, x, y);
    std::this_thread::sleep_for(300ms);
    x_->button(1, true);
    int most = 0;
    for (int i = 0; i < 4; ++i) {
      std::this_thread::sleep_for(300ms);
      most = std::max(most, busy_toward(shot(), x, y));
    }
    x_->button(1, false);
    return most;
  }
  // Holds a key for 400 ms, then lets the tank come to rest again.
  void press_key(unsigned long keysym) {
    x_->key_down(keysym);
    std::this_thread::sleep_for(400ms);
    x_->key_up(keysym);
    std::this_thread::sleep_for(600ms);
  }
};

TEST_F(GuiCapture, AClickHeldOnAButtonFiresNothingButOneOutsideTheWindowFires) {
  struct Case {
    const char* name;
    int x, y;
    bool fires;
  } cases[] = {
      {"held on Connect", 96, connect_row, false},
      {"held on the game, below the window", 96, 300, true},  // last: its bullets fly for 15 s
  };
  x_->focus(*window_);
  settled_scene();
  for (const Case& c : cases) {
    const int busy = hold_click_at(c.x, c.y);
    if (c.fires) EXPECT_GT(busy, 10) << c.name << ": no bullets on the way to the cursor";
    else EXPECT_EQ(busy, 0) << c.name << ": a gun fired";
  }
}

TEST_F(GuiCapture, TypingWasdIntoTheFieldMovesNothingButTheSameKeysDriveOutsideIt) {
  x_->focus(*window_);
  // Into the address field (a click on it fires nothing either), then w, a, s, d.
  x_->move_pointer(*window_, 170, field_row);
  const std::vector<bool> rest = settled_scene();  // the turrets have turned to the pointer
  x_->button(1, true);
  std::this_thread::sleep_for(100ms);
  x_->button(1, false);
  std::this_thread::sleep_for(300ms);
  for (unsigned long key : {XK_w, XK_a, XK_s, XK_d}) {
    press_key(key);
    EXPECT_LE(differences(rest, scene_mask(shot())), noise) << "typing " << XKeysymToString(key) << " moved the scene";
  }
  EXPECT_EQ(client_.stdout_text().find("Connect"), std::string::npos);

  // A click on the window's own text leaves the field; now the keys reach the game.
  x_->move_pointer(*window_, 120, 94);
  std::this_thread::sleep_for(200ms);
  x_->button(1, true);
  std::this_thread::sleep_for(100ms);
  x_->button(1, false);
  std::vector<bool> before = settled_scene();
  for (unsigned long key : {XK_w, XK_d}) {
    press_key(key);
    std::vector<bool> after = scene_mask(shot());

    EXPECT_GT(differences(before, after), moved) << XKeysymToString(key) << " outside the field should drive the tank";
    before = settled_scene();
  }
}

// Keys sent back to back, several to a frame: each must still reach the field.
// 5 ms apart, as the quickest typist's: a release and a press of one key within
// 2 ms is what the display library takes for the key's own auto-repeat.
void quick(XClient& x, unsigned long keysym, bool down) {
  if (down) x.key_down(keysym);
  else x.key_up(keysym);
  std::this_thread::sleep_for(5ms);
}
void quick_tap(XClient& x, unsigned long keysym) {
  quick(x, keysym, true);
  quick(x, keysym, false);
}
void burst(XClient& x, const std::string& text) {
  for (char ch : text) {
    const bool colon = ch == ':';
    if (colon) quick(x, XK_Shift_L, true);
    quick_tap(x, ch == '.' ? XK_period : colon ? XK_semicolon : XK_0 + unsigned(ch - '0'));
    if (colon) quick(x, XK_Shift_L, false);
  }
}

// A quick Ctrl+A must select the old address every time, and sixteen BackSpace
// taps must delete sixteen characters, however many of them fall in one frame.
// The keys go back to back: Ctrl+A, the port, sixteen stray digits, sixteen
// BackSpaces, Home, "127.0.0.1" and last the colon, so the field parses (and the
// Connect button shows) only once every key has been taken in, and only if none
// was lost; the Connect then reaches the new port only if the field held exactly
// its address.
TEST_F(GuiCapture, QuickChordsAndTapsReachTheFieldEveryTime) {
#if defined(__SANITIZE_THREAD__)
  // No thread is involved in typing; at TSan's frame rates twenty rounds of it
  // would take minutes. The plain and ASan passes run it.
  GTEST_SKIP() << "typing rounds are run without TSan";
#endif
  x_->focus(*window_);
  x_->move_pointer(*window_, 1200, 700);
  std::this_thread::sleep_for(300ms);
  const Rgb connect_colour = shot().at(70, connect_row);  // the start address parses
  auto connect_shown = [&] { return near(shot().at(70, connect_row), connect_colour, 6); };
  ASSERT_FALSE(near(connect_colour, shot().at(70, field_row - 40), 6)) << "no Connect button at the start";
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    LoopbackUdpPort server;
    ASSERT_NE(server.port(), 0);
    click(*x_, *window_, 170, field_row);  // into the field; the pointer then leaves
    // First, at a player's pace, a stray dot after the old address: the Connect
    // button goes, so its coming back below says the keys that follow are in.
    tap(*x_, XK_End);
    tap(*x_, XK_period);
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (connect_shown()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a stray dot left the address parsing";
      std::this_thread::sleep_for(100ms);
    }
    quick(*x_, XK_Control_L, true);
    quick_tap(*x_, XK_a);
    quick(*x_, XK_Control_L, false);
    burst(*x_, std::to_string(server.port()) + "0123456789012345");
    for (int i = 0; i < 16; ++i) quick_tap(*x_, XK_BackSpace);
    quick_tap(*x_, XK_Home);
    burst(*x_, "127.0.0.1:");
    deadline = std::chrono::steady_clock::now() + 30s;
    while (!connect_shown()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the field never held an address";
      std::this_thread::sleep_for(100ms);
    }
    click(*x_, *window_, 120, connect_row);
    EXPECT_TRUE(server.datagram_within(5s)) << "no Connect reached 127.0.0.1:" << server.port();
  }
}

// As a new player does it: a click into the middle of the field (its press and
// release back to back), then Ctrl+A as `xdotool key ctrl+a` sends it (Ctrl
// released with A's press, before A's release; all four within a millisecond
// with one flush, or spaced by its --delay), then an address typed at 40 ms a key. The chord must select the old
// address every time, whatever frames its events fall into: otherwise the typing lands after the old text and the field
// holds no address (the Connect button goes). Between tries the player leaves the field with Escape (which puts the old
// text back) or with a click outside it.
TEST_F(GuiCapture, AChordRightAfterAClickSelectsTheWholeFieldEveryTime) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "typing rounds are run without TSan";
#endif
  x_->focus(*window_);
  x_->move_pointer(*window_, 1200, 700);
  std::this_thread::sleep_for(300ms);
  const Rgb connect_colour = shot().at(70, connect_row);  // the start address parses
  auto connect_shown = [&] { return near(shot().at(70, connect_row), connect_colour, 6); };
  ASSERT_FALSE(near(connect_colour, shot().at(70, field_row - 40), 6)) << "no Connect button at the start";
  int selected = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    const bool leave_by_escape = round % 2 == 0;
    x_->move_pointer(*window_, 170, field_row);
    std::this_thread::sleep_for(150ms);
    x_->click_at_once(1);
    std::this_thread::sleep_for(300ms);
    // What xdotool sends, as its events reach the window: Ctrl down; A down and
    // Ctrl up together; A up; each group its --delay (12 ms) after the last, so
    // that Ctrl is down a frame before A. Some rounds send all four back to back.
    const std::chrono::milliseconds gaps[] = {12ms, 0ms, 6ms, 20ms};
    const std::chrono::milliseconds gap = gaps[size_t(round) % std::size(gaps)];
    if (gap.count() == 0) {
      x_->keys_at_once({{XK_Control_L, true}, {XK_a, true}, {XK_Control_L, false}, {XK_a, false}});
    } else {
      x_->keys_at_once({{XK_Control_L, true}});
      std::this_thread::sleep_for(gap);
      x_->keys_at_once({{XK_a, true}, {XK_Control_L, false}});
      std::this_thread::sleep_for(gap);
      x_->keys_at_once({{XK_a, false}});
    }
    std::this_thread::sleep_for(300ms);
    for (char ch : std::string("127.0.0.1:") + std::to_string(1000 + round)) {
      const bool colon = ch == ':';
      const unsigned long key = ch == '.' ? XK_period : colon ? XK_semicolon : XK_0 + unsigned(ch - '0');
      if (colon) x_->key_down(XK_Shift_L);
      x_->key_down(key);
      std::this_thread::sleep_for(20ms);
      x_->key_up(key);
      if (colon) x_->key_up(XK_Shift_L);
      std::this_thread::sleep_for(20ms);
    }
    // Old text and new would not parse: the button goes while the field holds them.
    std::this_thread::sleep_for(700ms);
    const bool whole_field_replaced = connect_shown();
    EXPECT_TRUE(whole_field_replaced) << "the chord was lost: the address went after the old text";
    if (whole_field_replaced) ++selected;
    if (leave_by_escape) {
      x_->keys_at_once({{XK_Escape, true}, {XK_Escape, false}});
    } else {
      click(*x_, *window_, 120, 94);  // the window's own text, beside the field
    }
    std::this_thread::sleep_for(300ms);
    if (!whole_field_replaced) {
      // Put an address back for the next round, at a player's pace.
      type_address(*x_, *window_, "127.0.0.1:999");
      click(*x_, *window_, 120, 94);
    }
  }
  EXPECT_EQ(selected, 20);
}

}  // namespace
}  // namespace zk::e2e
