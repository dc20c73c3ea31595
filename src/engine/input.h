// Keyboard and mouse-button state: held, just pressed, just released.
// The window backend (or a test) presses and releases; `input_clear_system` in the
// Last stage forgets the frame's "just" flags. `InputCapture` holds presses back
// from the game while the GUI takes them.
#pragma once

#include "engine/fwd.h"

#include <bitset>
#include <cstdint>
#include <vector>

namespace zk {

enum class KeyCode : uint16_t {
  a,
  b,
  c,
  d,
  e,
  f,
  g,
  h,
  i,
  j,
  k,
  l,
  m,
  n,
  o,
  p,
  q,
  r,
  s,
  t,
  u,
  v,
  w,
  x,
  y,
  z,
  key0,
  key1,
  key2,
  key3,
  key4,
  key5,
  key6,
  key7,
  key8,
  key9,
  escape,
  enter,
  space,
  backspace,
  tab,
  delete_key,
  insert,
  home,
  end,
  page_up,
  page_down,
  left,
  right,
  up,
  down,
  l_shift,
  r_shift,
  l_ctrl,
  r_ctrl,
  l_alt,
  r_alt,
  l_super,
  r_super,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  minus,
  equals,
  comma,
  period,
  slash,
  semicolon,
  apostrophe,
  left_bracket,
  right_bracket,
  backslash,
  grave,
  count
};

enum class MouseButton : uint8_t { left, right, middle, back, forward, count };

template <typename T>
class ButtonInput {
 public:
  void press(T b) {
    size_t i = idx(b);
    if (!pressed_[i]) just_pressed_[i] = true;
    pressed_[i] = true;
  }
  void release(T b) {
    size_t i = idx(b);
    if (pressed_[i]) just_released_[i] = true;
    pressed_[i] = false;
  }
  bool pressed(T b) const { return pressed_[idx(b)]; }
  bool just_pressed(T b) const { return just_pressed_[idx(b)]; }
  bool just_released(T b) const { return just_released_[idx(b)]; }
  // Forgets this frame's transitions; held state stays.
  void clear() {
    just_pressed_.reset();
    just_released_.reset();
  }
  void reset_all() {
    clear();
    pressed_.reset();
  }

 private:
  static constexpr size_t N = static_cast<size_t>(T::count);
  static size_t idx(T b) { return static_cast<size_t>(b); }
  std::bitset<N> pressed_, just_pressed_, just_released_;
};

// A rectangle the GUI covered in its last frame, in window pixels from the top
// left (where the window system reports mouse events).
struct GuiArea {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const GuiArea&) const = default;
};

// Resource: while something drawn over the game (the GUI) wants the mouse or the
// keyboard, the window's input layer does not hand those presses to the game.
// Releases always pass, so nothing the game saw pressed stays held. Absent: nothing
// is captured.
struct InputCapture {
  bool mouse = false;           // every mouse press, wherever it lands (a popup is open)
  bool mouse_held_gui = false;  // every mouse press until a release: the GUI holds a press it took
  bool keyboard = false;
  // A press landing on one of these goes to the GUI. Judged by where the press
  // itself happened, so a pointer moved onto a button and clicked within one
  // frame still clicks only the button.
  std::vector<GuiArea> areas;

  bool takes_mouse_press_at(float x, float y) const {
    if (mouse || mouse_held_gui) return true;
    for (const GuiArea& a : areas)
      if (x >= a.left && x < a.right && y >= a.top && y < a.bottom) return true;
    return false;
  }
};

void input_clear_system(World& world);

}  // namespace zk
