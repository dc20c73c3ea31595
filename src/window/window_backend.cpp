#include "window/window_backend.h"

#include "base/log.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace zk {

namespace {

// SDL is shut down again: a failed start leaves nothing of it running. The text
// is taken first: `cause` may be SDL's own error buffer, which SDL_Quit frees.
Error no_window(const char* cause) {
  Error error{std::string("cannot open a window: ") + (cause && *cause ? cause : "unknown error")};
  SDL_Quit();
  return error;
}

int rounded(float v) { return static_cast<int>(std::lround(v)); }

// SDL falls back to its invisible "offscreen" and "dummy" drivers when no display
// answers; a game would then run unseen. Only drivers that show a window are tried
// (unless the user names a driver in SDL_VIDEODRIVER), and each one's failure is kept
// so that the message names the real cause.
Result<void> init_video() {
  if (SDL_getenv("SDL_VIDEODRIVER")) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return no_window(SDL_GetError());
    return {};
  }
  std::string causes;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string name = SDL_GetVideoDriver(i);
    if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, name.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return {};
    causes += (causes.empty() ? "" : "; ") + name + ": " + SDL_GetError();
  }
#ifndef __APPLE__
  // SDL says only "x11 not available"; what the user can act on is the display.
  const char* x = SDL_getenv("DISPLAY");
  const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
  std::string display = x && *x               ? std::string("no display server answers at DISPLAY=") + x
                        : wayland && *wayland ? std::string("no display server answers at WAYLAND_DISPLAY=") + wayland
                                              : std::string("no display (DISPLAY is not set)");
  causes = display + (causes.empty() ? "" : " (" + causes + ")");
#endif
  return no_window(causes.empty() ? "no video driver" : causes.c_str());
}

}  // namespace

WindowBackend::WindowBackend(WindowBackend&& other) noexcept
    : window_(std::exchange(other.window_, nullptr)),
      gl_context_(std::exchange(other.gl_context_, nullptr)),
      vsync_active_(other.vsync_active_),
      event_hooks_(std::move(other.event_hooks_)),
      before_close_(std::move(other.before_close_)) {}

WindowBackend& WindowBackend::operator=(WindowBackend&& other) noexcept {
  if (this != &other) {
    close();
    window_ = std::exchange(other.window_, nullptr);
    gl_context_ = std::exchange(other.gl_context_, nullptr);
    vsync_active_ = other.vsync_active_;
    event_hooks_ = std::move(other.event_hooks_);
    before_close_ = std::move(other.before_close_);
  }
  return *this;
}

WindowBackend::~WindowBackend() { close(); }

glm::vec2 WindowBackend::logical_size() const {
  int w = 0, h = 0;
  if (window_) SDL_GetWindowSize(window_, &w, &h);
  return {float(w), float(h)};
}

glm::ivec2 WindowBackend::drawable_size() const {
  int w = 0, h = 0;
  if (window_) SDL_GL_GetDrawableSize(window_, &w, &h);
  return {w, h};
}

void WindowBackend::dispatch(const SDL_Event& event) const {
  for (const auto& hook : event_hooks_) hook(event);
}

void WindowBackend::swap() const {
  if (window_) SDL_GL_SwapWindow(window_);
}

void WindowBackend::close() {
  if (!window_) return;
  if (gl_context_) SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(gl_context_));
  // The top layer first: the GUI goes before the renderer it draws over.
  std::stable_sort(before_close_.begin(), before_close_.end(),
                   [](const CloseHook& a, const CloseHook& b) { return a.layer > b.layer; });
  for (const CloseHook& hook : before_close_) hook.fn();
  before_close_.clear();
  event_hooks_.clear();
  if (gl_context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(gl_context_));
  SDL_DestroyWindow(window_);
  gl_context_ = nullptr;
  window_ = nullptr;
  // The window is the engine's only use of SDL; a full quit also ends SDL's helpers
  // (its D-Bus connection, for one).
  SDL_Quit();
}

Result<WindowBackend> open_window(const WindowSettings& settings, const Msaa& msaa) {
  if (Result<void> video = init_video(); !video) return video.error();

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  // macOS gives a 3.3 core context only when it is forward compatible.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, settings.transparent ? 8 : 0);
  // Colours are blended as sRGB values, so the framebuffer must not convert them.
  SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0);
  const bool multisample = msaa.samples > 1;
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisample ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, multisample ? int(msaa.samples) : 0);

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (settings.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (!settings.decorated) flags |= SDL_WINDOW_BORDERLESS;
  if (settings.mode == WindowMode::fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;

  SDL_Window* window = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        rounded(settings.width), rounded(settings.height), flags);
  if (!window) return no_window(SDL_GetError());
  // Limits go on before the window is mapped, so the window manager sees them at once.
  SDL_SetWindowMinimumSize(window, rounded(settings.min_size.x), rounded(settings.min_size.y));
  if (settings.max_size) SDL_SetWindowMaximumSize(window, rounded(settings.max_size->x), rounded(settings.max_size->y));

  SDL_GLContext gl = SDL_GL_CreateContext(window);
  if (!gl) {
    std::string cause = SDL_GetError();
    SDL_DestroyWindow(window);
    return no_window(cause.c_str());
  }
  WindowBackend backend(window, gl);

  const int interval = settings.present_mode == PresentMode::fifo ? 1 : 0;
  const bool interval_set = SDL_GL_SetSwapInterval(interval) == 0;
  backend.set_vsync_active(interval == 1 && interval_set);
  if (interval == 1 && !interval_set)
    log::info("window: vsync unavailable ({}); frames are paced by sleeping", SDL_GetError());

  SDL_ShowCursor(settings.cursor_visible ? SDL_ENABLE : SDL_DISABLE);
  SDL_SetWindowGrab(window, settings.cursor_grabbed ? SDL_TRUE : SDL_FALSE);
  SDL_ShowWindow(window);
  return backend;
}

}  // namespace zk
