// SDL's input vocabulary into the engine's, and SDL events into the input resources.
#include "window/detail/input_map.h"
#include "engine/engine.h"
#include "engine/window.h"
#include "window/window_plugin.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace zk {
namespace {

// Keys are looked up by SDL_Keycode, the symbol that the user's layout gives a key, not by its
// position. A symbol without an engine key must come back as nullopt, as F13 does just past the
// mapped F12.
TEST(InputMap, KeysByLayoutSymbol) {
  struct Case {
    SDL_Keycode sym;
    std::optional<KeyCode> key;
  } cases[] = {
      {SDLK_a, KeyCode::a},
      {SDLK_w, KeyCode::w},
      {SDLK_z, KeyCode::z},
      {SDLK_0, KeyCode::key0},
      {SDLK_9, KeyCode::key9},
      {SDLK_F1, KeyCode::f1},
      {SDLK_F12, KeyCode::f12},
      {SDLK_ESCAPE, KeyCode::escape},
      {SDLK_RETURN, KeyCode::enter},
      {SDLK_LSHIFT, KeyCode::l_shift},
      {SDLK_BACKQUOTE, KeyCode::grave},
      {SDLK_F13, std::nullopt},
      {SDLK_CAPSLOCK, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(key_from_sdl(c.sym), c.key) << SDL_GetKeyName(c.sym);
}

// Button 9 lies beyond the last one SDL names, so it stands for extra buttons on a mouse: they
// give nullopt rather than wrapping onto a known button.
TEST(InputMap, MouseButtons) {
  struct Case {
    uint8_t sdl;
    std::optional<MouseButton> button;
  } cases[] = {{SDL_BUTTON_LEFT, MouseButton::left},     {SDL_BUTTON_RIGHT, MouseButton::right},
               {SDL_BUTTON_MIDDLE, MouseButton::middle}, {SDL_BUTTON_X1, MouseButton::back},
               {SDL_BUTTON_X2, MouseButton::forward},    {9, std::nullopt}};
  // The cast makes a failure print the number; a uint8_t would be streamed as a character.
  for (const Case& c : cases) EXPECT_EQ(mouse_button_from_sdl(c.sdl), c.button) << int(c.sdl);
}

// SDL counts y downwards and the engine upwards, so y becomes height − y: 200 turns into 720 − 200
// = 520. The window's range is half-open: x 1279 is inside and 1280 outside, while y 0 still
// counts and gives 720.
TEST(InputMap, CursorFromTheBottomLeftAndEmptyOutside) {
  const glm::vec2 size{1280, 720};
  struct Case {
    float x, y;
    std::optional<glm::vec2> cursor;
  } cases[] = {
      {0, 0, glm::vec2{0, 720}},       {100, 200, glm::vec2{100, 520}}, {1279, 719, glm::vec2{1279, 1}},
      {640, 360, glm::vec2{640, 360}}, {-1, 10, std::nullopt},          {1280, 10, std::nullopt},
      {10, 720, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cursor_from_window(c.x, c.y, size), c.cursor) << c.x << ", " << c.y;
}

// Sets the three flags only and leaves areas at its default, so a test using this shows what the
// flags do on their own.
InputCapture capturing(bool mouse, bool mouse_held_gui, bool keyboard) {
  InputCapture c;
  c.mouse = mouse;
  c.mouse_held_gui = mouse_held_gui;
  c.keyboard = keyboard;
  return c;
}

// Events are built by hand and passed straight to apply_sdl_event, so no window or SDL event queue
// is involved. SetUp inserts no InputCapture: tests that add none also check that input gets
// through without that resource.
class SdlEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.init_resource<ButtonInput<KeyCode>>();
    world_.init_resource<ButtonInput<MouseButton>>();
    // The default Window supplies the height for flipping y; the motion test below counts on it
    // being 720.
    world_.insert_resource(Window{});
  }
  static SDL_Event key(Uint32 type, SDL_Keycode sym, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat ? 1 : 0;
    return e;
  }
  World world_;
};

TEST_F(SdlEvents, KeysPressAndReleaseAndRepeatsAreNotNewPresses) {
  auto& keys = world_.resource<ButtonInput<KeyCode>>();
  // The return value says whether the loop should end, not whether the event was used, so an
  // ordinary key press gives false.
  EXPECT_FALSE(apply_sdl_event(world_, key(SDL_KEYDOWN, SDLK_w)));
  EXPECT_TRUE(keys.just_pressed(KeyCode::w));
  // Ends the frame by hand: the just-pressed mark goes while the key stays down. Without this the
  // check after the repeat would still see the mark of the first press.
  keys.clear();
  apply_sdl_event(world_, key(SDL_KEYDOWN, SDLK_w, true));
  EXPECT_TRUE(keys.pressed(KeyCode::w));
  EXPECT_FALSE(keys.just_pressed(KeyCode::w));
  apply_sdl_event(world_, key(SDL_KEYUP, SDLK_w));
  EXPECT_FALSE(keys.pressed(KeyCode::w));
  EXPECT_TRUE(keys.just_released(KeyCode::w));
}

TEST_F(SdlEvents, MouseButtonsAndMotion) {
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_RIGHT;
  apply_sdl_event(world_, down);
  EXPECT_TRUE(world_.resource<ButtonInput<MouseButton>>().just_pressed(MouseButton::right));
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 30;
  // Window y 700 is 20 above the bottom edge of a 720-high window, hence the (30, 20) expected
  // below.
  motion.motion.y = 700;
  apply_sdl_event(world_, motion);
  EXPECT_EQ(world_.resource<Window>().cursor_position, glm::vec2(30, 20));
  // Leaving the window must empty the cursor position; otherwise the (30, 20) from the motion
  // would linger.
  SDL_Event leave{};
  leave.type = SDL_WINDOWEVENT;
  leave.window.event = SDL_WINDOWEVENT_LEAVE;
  apply_sdl_event(world_, leave);
  EXPECT_FALSE(world_.resource<Window>().cursor_position);
}

TEST_F(SdlEvents, WhatTheGuiCapturesIsNotPressedButReleasesAlwaysPass) {
  auto button = [](Uint32 type, Uint8 b) {
    SDL_Event e{};
    e.type = type;
    e.button.button = b;
    return e;
  };
  // Either mouse flag alone blocks the button and leaves the key alone; the keyboard flag does the
  // reverse.
  struct Case {
    InputCapture capture;
    bool key_seen, button_seen;
  } cases[] = {
      {capturing(false, false, false), true, true}, {capturing(true, false, false), true, false},
      {capturing(false, true, false), true, false}, {capturing(false, false, true), false, true},
      {capturing(true, false, true), false, false},
  };
  auto& keys = world_.resource<ButtonInput<KeyCode>>();
  auto& buttons = world_.resource<ButtonInput<MouseButton>>();
  for (const Case& c : cases) {
    const std::string label = std::string("mouse ") + (c.capture.mouse ? "captured" : "free") +
                              (c.capture.mouse_held_gui ? ", held by the GUI" : "") + ", keyboard " +
                              (c.capture.keyboard ? "captured" : "free");
    // No row sends a release, so without these resets a press let through in one row would still
    // count as held in the next.
    keys.reset_all();
    buttons.reset_all();
    world_.insert_resource(c.capture);
    apply_sdl_event(world_, key(SDL_KEYDOWN, SDLK_w));
    apply_sdl_event(world_, button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
    EXPECT_EQ(keys.pressed(KeyCode::w), c.key_seen) << label;
    EXPECT_EQ(keys.just_pressed(KeyCode::w), c.key_seen) << label;
    EXPECT_EQ(buttons.pressed(MouseButton::left), c.button_seen) << label;
  }
  // Pressed while free, released while captured: the game still sees the release.
  keys.reset_all();
  buttons.reset_all();
  world_.insert_resource(InputCapture{});
  apply_sdl_event(world_, key(SDL_KEYDOWN, SDLK_d));
  apply_sdl_event(world_, button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT));
  // Capture begins between press and release. If it swallowed the releases too, D and the right
  // button would stay held in the game after the user let go.
  world_.insert_resource(capturing(true, false, true));
  apply_sdl_event(world_, key(SDL_KEYUP, SDLK_d));
  apply_sdl_event(world_, button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT));
  EXPECT_FALSE(keys.pressed(KeyCode::d));
  EXPECT_TRUE(keys.just_released(KeyCode::d));
  EXPECT_FALSE(buttons.pressed(MouseButton::right));
  EXPECT_TRUE(buttons.just_released(MouseButton::right));
}

// Judged by where the press happened, not by where the pointer was when the GUI
// last looked: moved onto a button and clicked within one frame, it clicks only
// the button; moved off the GUI and clicked, it reaches the game.
TEST_F(SdlEvents, AMousePressIsTheGuisWhereItLandsOnAnAreaTheGuiDrew) {
  auto left = [](Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    return e;
  };
  auto motion = [](int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
  };
  // The pointer's last reported position and the press position are separate, so that rows where
  // they disagree show which of the two decides.
  struct Case {
    const char* name;
    int moved_x, moved_y, pressed_x, pressed_y;
    bool seen;
  } cases[] = {
      {"moved onto the window and pressed there", 100, 100, 100, 100, false},
      {"moved away, then pressed on the window", 900, 500, 61, 199, false},
      {"on the window's top left corner", 60, 60, 60, 60, false},
      {"moved onto the window, pressed beside it", 100, 100, 300, 120, true},
      {"below the window", 100, 100, 100, 200, true},
      {"on the second window", 0, 0, 1000, 50, false},
  };
  auto& buttons = world_.resource<ButtonInput<MouseButton>>();
  for (const Case& c : cases) {
    buttons.reset_all();
    InputCapture capture;
    // Each area is min x, min y, max x, max y in SDL's top-left coordinates. The minimum edges
    // belong to the area and the maximum edges do not: (60, 60) is captured, while (300, 120) and
    // (100, 200) reach the game.
    capture.areas = {{60, 60, 300, 200}, {950, 20, 1270, 90}};
    world_.insert_resource(capture);
    apply_sdl_event(world_, motion(c.moved_x, c.moved_y));
    apply_sdl_event(world_, left(SDL_MOUSEBUTTONDOWN, c.pressed_x, c.pressed_y));
    EXPECT_EQ(buttons.just_pressed(MouseButton::left), c.seen) << c.name;
    // The release is sent in each row, including those where the game never saw the press; it must
    // leave the button up either way.
    apply_sdl_event(world_, left(SDL_MOUSEBUTTONUP, c.pressed_x, c.pressed_y));
    EXPECT_FALSE(buttons.pressed(MouseButton::left)) << c.name;
  }

  // The GUI holds a press it took (a drag from its window): released, and pressed
  // again on the game within one pump, the new press is the game's.
  buttons.reset_all();
  world_.insert_resource(capturing(false, true, false));
  apply_sdl_event(world_, left(SDL_MOUSEBUTTONDOWN, 500, 500));
  EXPECT_FALSE(buttons.pressed(MouseButton::left)) << "while the GUI holds its press";
  apply_sdl_event(world_, left(SDL_MOUSEBUTTONUP, 500, 500));
  // InputCapture has not been inserted again since the hold was set, so the release event itself
  // must have ended the hold for this press to count.
  apply_sdl_event(world_, left(SDL_MOUSEBUTTONDOWN, 500, 500));
  EXPECT_TRUE(buttons.just_pressed(MouseButton::left)) << "after the GUI let go";
}

TEST_F(SdlEvents, QuitAndWindowCloseEndTheLoop) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  EXPECT_TRUE(apply_sdl_event(world_, quit));
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  EXPECT_TRUE(apply_sdl_event(world_, close));
  // Other window events share the SDL_WINDOWEVENT type with the close request, so the type alone
  // must not end the loop.
  SDL_Event resize{};
  resize.type = SDL_WINDOWEVENT;
  resize.window.event = SDL_WINDOWEVENT_RESIZED;
  EXPECT_FALSE(apply_sdl_event(world_, resize));
}

TEST(CloseOnEscape, SendsAppExitZeroOnlyWhenEscapeIsJustPressed) {
  App app;
  app.add_plugin(MinimalPlugins{});
  app.set_manual_delta(1.0 / 60);
  app.add_system(Stage::update, "close_on_escape", close_on_escape);
  auto& keys = app.world().resource<ButtonInput<KeyCode>>();
  // A held key other than Escape comes first, to show that the system does not react to just any
  // press.
  keys.press(KeyCode::w);
  app.update();
  EXPECT_FALSE(app.exit_requested());
  keys.press(KeyCode::escape);
  app.update();
  EXPECT_TRUE(app.exit_requested());
  EXPECT_EQ(app.exit_code(), 0);
}

}  // namespace
}  // namespace zk
