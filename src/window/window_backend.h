// The native window behind the `Window` resource: one SDL window with an OpenGL 3.3
// core context, owned by the `WindowBackend` resource that WindowPlugin inserts.
//
// Sections:
//   open_window       creates the window, or says why there is none
//   WindowBackend     the handles, drawable size, and two hook lists:
//     event_hooks     every SDL event, as it is pumped (the GUI toolkit reads these)
//     before_close    run while the GL context is still current, just before it
//                     is destroyed: GPU objects are released here, the layers
//                     drawn on top first, whatever order their plugins came in
#pragma once

#include "base/result.h"
#include "engine/window.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <functional>
#include <vector>

struct SDL_Window;
union SDL_Event;

namespace zk {

// What a before-close hook's GPU objects draw: what draws over another is
// released before it (the GUI's buffers before the sprite renderer's).
enum class DrawLayer : uint8_t { sprites = 0, gui = 1 };

class WindowBackend {
 public:
  using EventHook = std::function<void(const SDL_Event&)>;

  WindowBackend() = default;
  WindowBackend(SDL_Window* window, void* gl_context) : window_(window), gl_context_(gl_context) {}
  WindowBackend(WindowBackend&& other) noexcept;
  WindowBackend& operator=(WindowBackend&& other) noexcept;
  WindowBackend(const WindowBackend&) = delete;
  WindowBackend& operator=(const WindowBackend&) = delete;
  ~WindowBackend();

  SDL_Window* window() const { return window_; }
  void* gl_context() const { return gl_context_; }
  bool is_open() const { return window_ != nullptr; }

  // Logical size, drawable (framebuffer) size in pixels, and their ratio.
  glm::vec2 logical_size() const;
  glm::ivec2 drawable_size() const;

  // True when the presentation mode could be honoured (the swap waits for vblank).
  bool vsync_active() const { return vsync_active_; }
  void set_vsync_active(bool v) { vsync_active_ = v; }

  void add_event_hook(EventHook hook) { event_hooks_.push_back(std::move(hook)); }
  void dispatch(const SDL_Event& event) const;
  void add_before_close(DrawLayer layer, std::function<void()> hook) {
    before_close_.push_back({layer, std::move(hook)});
  }

  void swap() const;
  // Runs the before-close hooks, then destroys the context and the window. Idempotent.
  void close();

 private:
  SDL_Window* window_ = nullptr;
  void* gl_context_ = nullptr;
  bool vsync_active_ = false;
  std::vector<EventHook> event_hooks_;
  struct CloseHook {
    DrawLayer layer;
    std::function<void()> fn;
  };
  std::vector<CloseHook> before_close_;
};

// Creates the window and its context as `settings` and `msaa` ask. Without a usable
// display the error reads "cannot open a window: <cause>", the cause naming the
// display tried: there is nothing a game can do without a window, and the user
// needs the cause rather than a crash.
Result<WindowBackend> open_window(const WindowSettings& settings, const Msaa& msaa);

}  // namespace zk
