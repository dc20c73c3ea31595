// Window settings (inserted before the window is created) and the live window state
// that systems read. Sizes are logical pixels; the drawable may be larger (HiDPI).
#pragma once

#include "base/color.h"

#include <glm/vec2.hpp>

#include <optional>
#include <string>

namespace zk {

enum class PresentMode { fifo, immediate };
enum class WindowMode { windowed, fullscreen };

struct WindowSettings {
  std::string title = "Zarnok";
  float width = 1280.0f;
  float height = 720.0f;
  PresentMode present_mode = PresentMode::fifo;
  WindowMode mode = WindowMode::windowed;
  bool resizable = true;
  bool decorated = true;
  bool cursor_visible = true;
  bool cursor_grabbed = false;
  bool transparent = false;
  glm::vec2 min_size{180.0f, 120.0f};
  std::optional<glm::vec2> max_size;
  std::optional<float> scale_factor_override;
};

// The primary window as the game sees it; absent when running headless.
struct Window {
  float width = 1280.0f;      // logical
  float height = 720.0f;      // logical
  float scale_factor = 1.0f;  // drawable pixels per logical pixel
  // The cursor in logical pixels, origin at the bottom-left, y up; empty when outside.
  std::optional<glm::vec2> cursor_position;
  bool focused = false;

  glm::vec2 size() const { return {width, height}; }
};

struct ClearColor {
  Color color{0.08f, 0.09f, 0.16f, 1.0f};
};

// Multisample anti-aliasing samples per pixel (1 = off).
struct Msaa {
  uint32_t samples = 4;
};

}  // namespace zk
