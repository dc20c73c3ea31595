// Keyboard and mouse-button state: held, just pressed, just released.
// The window backend (or a test) presses and releases; `input_clear_system` in the
// Last stage forgets the frame's "just" flags. `InputCapture` holds presses back
// from the game while the GUI takes them.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

namespace zk {

class World;

enum class KeyCode : uint16_t {
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Key0,
  Key1,
  Key2,
  Key3,
  Key4,
  Key5,
  Key6,
  Key7,
  Key8,
  Key9,
  Escape,
  Enter,
  Space,
  Backspace,
  Tab,
  Delete,
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  Left,
  Right,
  Up,
  Down,
  LShift,
  RShift,
  LCtrl,
  RCtrl,
  LAlt,
  RAlt,
  LSuper,
  RSuper,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Minus,
  Equals,
  Comma,
  Period,
  Slash,
  Semicolon,
  Apostrophe,
  LeftBracket,
  RightBracket,
  Backslash,
  Grave,
  Count
};

enum class MouseButton : uint8_t { Left, Right, Middle, Back, Forward, Count };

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
  static constexpr size_t N = static_cast<size_t>(T::Count);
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
