// SDL's input vocabulary into the engine's, and SDL events into the input resources.
#include "window/detail/input_map.h"
#include "engine/engine.h"
#include "engine/window.h"
#include "window/window_plugin.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(InputMap, KeysByLayoutSymbol) {
  struct Case {
    SDL_Keycode sym;
    std::optional<KeyCode> key;
  } cases[] = {
      {SDLK_a, KeyCode::A},
      {SDLK_w, KeyCode::W},
      {SDLK_z, KeyCode::Z},
      {SDLK_0, KeyCode::Key0},
      {SDLK_9, KeyCode::Key9},
      {SDLK_F1, KeyCode::F1},
      {SDLK_F12, KeyCode::F12},
      {SDLK_ESCAPE, KeyCode::Escape},
      {SDLK_RETURN, KeyCode::Enter},
      {SDLK_LSHIFT, KeyCode::LShift},
      {SDLK_BACKQUOTE, KeyCode::Grave},
      {SDLK_F13, std::nullopt},
      {SDLK_CAPSLOCK, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(key_from_sdl(c.sym), c.key) << SDL_GetKeyName(c.sym);
}

TEST(InputMap, MouseButtons) {
  struct Case {
    uint8_t sdl;
    std::optional<MouseButton> button;
  } cases[] = {{SDL_BUTTON_LEFT, MouseButton::Left},     {SDL_BUTTON_RIGHT, MouseButton::Right},
               {SDL_BUTTON_MIDDLE, MouseButton::Middle}, {SDL_BUTTON_X1, MouseButton::Back},
               {SDL_BUTTON_X2, MouseButton::Forward},    {9, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(mouse_button_from_sdl(c.sdl), c.button) << int(c.sdl);
}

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

class SdlEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.init_resource<ButtonInput<KeyCode>>();
    world_.init_resource<ButtonInput<MouseButton>>();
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
  EXPECT_FALSE(apply_sdl_event(world_, key(SDL_KEYDOWN, SDLK_w)));
  EXPECT_TRUE(keys.just_pressed(KeyCode::W));
  keys.clear();
  apply_sdl_event(world_, key(SDL_KEYDOWN, SDLK_w, true));
  EXPECT_TRUE(keys.pressed(KeyCode::W));
  EXPECT_FALSE(keys.just_pressed(KeyCode::W));
  apply_sdl_event(world_, key(SDL_KEYUP, SDLK_w));
  EXPECT_FALSE(keys.pressed(KeyCode::W));
  EXPECT_TRUE(keys.just_released(KeyCode::W));
}

TEST_F(SdlEvents, MouseButtonsAndMotion) {
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_RIGHT;
  apply_sdl_event(world_, down);
  EXPECT_TRUE(world_.resource<ButtonInput<MouseButton>>().just_pressed(MouseButton::Right));
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 30;
  motion.motion.y = 700;
  apply_sdl_event(world_, motion);
  EXPECT_EQ(world_.resource<Window>().cursor_position, glm::vec2(30, 20));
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
  struct Case {
    InputCapture capture;
    bool key_seen, button_seen;
  } cases[] = {
      {{false, false}, true, true},
      {{true, false}, true, false},
      {{false, true}, false, true},
      {{true, true}, false, false},
  };
  auto& keys = world_.resource<ButtonInput<KeyCode>>();
  auto& buttons = world_.resource<ButtonInput<MouseButton>>();
  for (const Case& c : cases) {
    const std::string label = std::string("mouse ") + (c.capture.mouse ? "captured" : "free") + ", keyboard " +
                              (c.capture.keyboard ? "captured" : "free");
    keys.reset_all();
    buttons.reset_all();
    world_.insert_resource(c.capture);
    apply_sdl_event(world_, key(SDL_KEYDOWN, SDLK_w));
    apply_sdl_event(world_, button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
    EXPECT_EQ(keys.pressed(KeyCode::W), c.key_seen) << label;
    EXPECT_EQ(keys.just_pressed(KeyCode::W), c.key_seen) << label;
    EXPECT_EQ(buttons.pressed(MouseButton::Left), c.button_seen) << label;
  }
  // Pressed while free, released while captured: the game still sees the release.
  keys.reset_all();
  buttons.reset_all();
  world_.insert_resource(InputCapture{});
  apply_sdl_event(world_, key(SDL_KEYDOWN, SDLK_d));
  apply_sdl_event(world_, button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT));
  world_.insert_resource(InputCapture{true, true});
  apply_sdl_event(world_, key(SDL_KEYUP, SDLK_d));
  apply_sdl_event(world_, button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT));
  EXPECT_FALSE(keys.pressed(KeyCode::D));
  EXPECT_TRUE(keys.just_released(KeyCode::D));
  EXPECT_FALSE(buttons.pressed(MouseButton::Right));
  EXPECT_TRUE(buttons.just_released(MouseButton::Right));
}

TEST_F(SdlEvents, QuitAndWindowCloseEndTheLoop) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  EXPECT_TRUE(apply_sdl_event(world_, quit));
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  EXPECT_TRUE(apply_sdl_event(world_, close));
  SDL_Event resize{};
  resize.type = SDL_WINDOWEVENT;
  resize.window.event = SDL_WINDOWEVENT_RESIZED;
  EXPECT_FALSE(apply_sdl_event(world_, resize));
}

TEST(CloseOnEscape, SendsAppExitZeroOnlyWhenEscapeIsJustPressed) {
  App app;
  app.add_plugin(MinimalPlugins{});
  app.set_manual_delta(1.0 / 60);
  app.add_system(Stage::Update, "close_on_escape", close_on_escape);
  auto& keys = app.world().resource<ButtonInput<KeyCode>>();
  keys.press(KeyCode::W);
  app.update();
  EXPECT_FALSE(app.exit_requested());
  keys.press(KeyCode::Escape);
  app.update();
  EXPECT_TRUE(app.exit_requested());
  EXPECT_EQ(app.exit_code(), 0);
}

}  // namespace
}  // namespace zk
