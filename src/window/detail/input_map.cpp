/*
 * Maps SDL key symbols, mouse buttons and window points to the engine's own values, with an empty
 * optional for whatever has no counterpart. The functions keep no state, and the window's event
 * handling ignores an empty key or button.
 */
#include "window/detail/input_map.h"

#include <SDL.h>

namespace zk {

// Letters, digits and F1 to F12 are mapped by offset, so KeyCode must keep each of these runs
// contiguous and in SDL's order. For example SDLK_c is SDLK_a + 2 and becomes KeyCode::a + 2.
// Digits start at key0, not at key1.
std::optional<KeyCode> key_from_sdl(int32_t sym) {
  if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<KeyCode>(int(KeyCode::a) + (sym - SDLK_a));
  if (sym >= SDLK_0 && sym <= SDLK_9) return static_cast<KeyCode>(int(KeyCode::key0) + (sym - SDLK_0));
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return static_cast<KeyCode>(int(KeyCode::f1) + (sym - SDLK_F1));
  switch (sym) {
    case SDLK_ESCAPE: return KeyCode::escape;
    case SDLK_RETURN: return KeyCode::enter;
    // Both Enter keys share one KeyCode, so releasing either one releases it even while the other
    // is held.
    case SDLK_KP_ENTER: return KeyCode::enter;
    case SDLK_SPACE: return KeyCode::space;
    case SDLK_BACKSPACE: return KeyCode::backspace;
    case SDLK_TAB: return KeyCode::tab;
    case SDLK_DELETE: return KeyCode::delete_key;
    case SDLK_INSERT: return KeyCode::insert;
    case SDLK_HOME: return KeyCode::home;
    case SDLK_END: return KeyCode::end;
    case SDLK_PAGEUP: return KeyCode::page_up;
    case SDLK_PAGEDOWN: return KeyCode::page_down;
    case SDLK_LEFT: return KeyCode::left;
    case SDLK_RIGHT: return KeyCode::right;
    case SDLK_UP: return KeyCode::up;
    case SDLK_DOWN: return KeyCode::down;
    case SDLK_LSHIFT: return KeyCode::l_shift;
    case SDLK_RSHIFT: return KeyCode::r_shift;
    case SDLK_LCTRL: return KeyCode::l_ctrl;
    case SDLK_RCTRL: return KeyCode::r_ctrl;
    case SDLK_LALT: return KeyCode::l_alt;
    case SDLK_RALT: return KeyCode::r_alt;
    case SDLK_LGUI: return KeyCode::l_super;
    case SDLK_RGUI: return KeyCode::r_super;
    case SDLK_MINUS: return KeyCode::minus;
    case SDLK_EQUALS: return KeyCode::equals;
    case SDLK_COMMA: return KeyCode::comma;
    case SDLK_PERIOD: return KeyCode::period;
    case SDLK_SLASH: return KeyCode::slash;
    case SDLK_SEMICOLON: return KeyCode::semicolon;
    case SDLK_QUOTE: return KeyCode::apostrophe;
    case SDLK_LEFTBRACKET: return KeyCode::left_bracket;
    case SDLK_RIGHTBRACKET: return KeyCode::right_bracket;
    case SDLK_BACKSLASH: return KeyCode::backslash;
    case SDLK_BACKQUOTE: return KeyCode::grave;
    default: return std::nullopt;
  }
}

// Spelled out case by case because SDL numbers the middle button between left and right.
std::optional<MouseButton> mouse_button_from_sdl(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return MouseButton::left;
    case SDL_BUTTON_RIGHT: return MouseButton::right;
    case SDL_BUTTON_MIDDLE: return MouseButton::middle;
    case SDL_BUTTON_X1: return MouseButton::back;
    case SDL_BUTTON_X2: return MouseButton::forward;
    default: return std::nullopt;
  }
}

// The far edges are outside: in an 800 by 600 window x runs to just under 800. Flipping y turns
// the top row, y = 0, into 600 and y = 599 into 1, so the result is above 0 and at most the
// height. A window of zero size yields no cursor.
std::optional<glm::vec2> cursor_from_window(float x, float y, glm::vec2 size) {
  if (x < 0.0f || y < 0.0f || x >= size.x || y >= size.y) return std::nullopt;
  return glm::vec2{x, size.y - y};
}

}  // namespace zk
