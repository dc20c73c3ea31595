#include "window/detail/input_map.h"

#include <SDL.h>

namespace zk {

std::optional<KeyCode> key_from_sdl(int32_t sym) {
  if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<KeyCode>(int(KeyCode::A) + (sym - SDLK_a));
  if (sym >= SDLK_0 && sym <= SDLK_9) return static_cast<KeyCode>(int(KeyCode::Key0) + (sym - SDLK_0));
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return static_cast<KeyCode>(int(KeyCode::F1) + (sym - SDLK_F1));
  switch (sym) {
    case SDLK_ESCAPE: return KeyCode::Escape;
    case SDLK_RETURN: return KeyCode::Enter;
    case SDLK_KP_ENTER: return KeyCode::Enter;
    case SDLK_SPACE: return KeyCode::Space;
    case SDLK_BACKSPACE: return KeyCode::Backspace;
    case SDLK_TAB: return KeyCode::Tab;
    case SDLK_DELETE: return KeyCode::Delete;
    case SDLK_INSERT: return KeyCode::Insert;
    case SDLK_HOME: return KeyCode::Home;
    case SDLK_END: return KeyCode::End;
    case SDLK_PAGEUP: return KeyCode::PageUp;
    case SDLK_PAGEDOWN: return KeyCode::PageDown;
    case SDLK_LEFT: return KeyCode::Left;
    case SDLK_RIGHT: return KeyCode::Right;
    case SDLK_UP: return KeyCode::Up;
    case SDLK_DOWN: return KeyCode::Down;
    case SDLK_LSHIFT: return KeyCode::LShift;
    case SDLK_RSHIFT: return KeyCode::RShift;
    case SDLK_LCTRL: return KeyCode::LCtrl;
    case SDLK_RCTRL: return KeyCode::RCtrl;
    case SDLK_LALT: return KeyCode::LAlt;
    case SDLK_RALT: return KeyCode::RAlt;
    case SDLK_LGUI: return KeyCode::LSuper;
    case SDLK_RGUI: return KeyCode::RSuper;
    case SDLK_MINUS: return KeyCode::Minus;
    case SDLK_EQUALS: return KeyCode::Equals;
    case SDLK_COMMA: return KeyCode::Comma;
    case SDLK_PERIOD: return KeyCode::Period;
    case SDLK_SLASH: return KeyCode::Slash;
    case SDLK_SEMICOLON: return KeyCode::Semicolon;
    case SDLK_QUOTE: return KeyCode::Apostrophe;
    case SDLK_LEFTBRACKET: return KeyCode::LeftBracket;
    case SDLK_RIGHTBRACKET: return KeyCode::RightBracket;
    case SDLK_BACKSLASH: return KeyCode::Backslash;
    case SDLK_BACKQUOTE: return KeyCode::Grave;
    default: return std::nullopt;
  }
}

std::optional<MouseButton> mouse_button_from_sdl(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return MouseButton::Left;
    case SDL_BUTTON_RIGHT: return MouseButton::Right;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    case SDL_BUTTON_X1: return MouseButton::Back;
    case SDL_BUTTON_X2: return MouseButton::Forward;
    default: return std::nullopt;
  }
}

std::optional<glm::vec2> cursor_from_window(float x, float y, glm::vec2 size) {
  if (x < 0.0f || y < 0.0f || x >= size.x || y >= size.y) return std::nullopt;
  return glm::vec2{x, size.y - y};
}

}  // namespace zk
