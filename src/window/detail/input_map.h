// Translation of SDL's input vocabulary into the engine's: key symbols to KeyCode,
// mouse buttons to MouseButton, and window coordinates (origin top-left, y down) to
// the cursor position systems read (logical pixels, origin bottom-left, y up).
// Pure functions, so the mapping is tested without a display.
#pragma once

#include "engine/input.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>

namespace zk {

// `sym` is an SDL_Keycode (the key as the keyboard layout names it).
std::optional<KeyCode> key_from_sdl(int32_t sym);
// `button` is SDL's button index (SDL_BUTTON_LEFT ...).
std::optional<MouseButton> mouse_button_from_sdl(uint8_t button);
// The cursor at window point (x, y) of a window of logical `size`; empty when the
// point lies outside the window.
std::optional<glm::vec2> cursor_from_window(float x, float y, glm::vec2 size);

}  // namespace zk
