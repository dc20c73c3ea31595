/*
 * Opens the window when the plugin is built and then drives the app's frame loop. Each frame pumps
 * SDL events into the button and cursor resources, refreshes Window from the native window,
 * updates the app, swaps and sleeps as the pacer says. Presses the GUI claims through InputCapture
 * are withheld from the game, but releases pass. The loop ends on a close request or an AppExit,
 * and the backend is closed before the exit code is returned.
 */
#include "window/window_plugin.h"

#include "assets/assets.h"
#include "base/log.h"
#include "engine/events.h"
#include "engine/input.h"
#include "engine/window.h"
#include "window/detail/frame_pacer.h"
#include "window/detail/input_map.h"
#include "window/window_backend.h"

#include <SDL.h>

#include <chrono>

namespace zk {

void WindowPlugin::build(App& app) {
  World& world = app.world();
  const WindowSettings settings = world.init_resource<WindowSettings>();
  const Msaa msaa = world.init_resource<Msaa>();
  world.init_resource<ClearColor>();
  world.init_resource<ButtonInput<KeyCode>>();
  world.init_resource<ButtonInput<MouseButton>>();

  // On failure the build stops here, so neither the window resources nor the windowed runner are
  // installed.
  Result<WindowBackend> opened = open_window(settings, msaa);
  if (!opened) {
    app.fail(opened.error());
    return;
  }
  // The backend must be in the world before Window is filled from it; doing so now gives Window
  // real sizes before the first frame.
  WindowBackend& backend = world.insert_resource(std::move(opened).value());
  world.insert_resource(Window{});
  refresh_window_resource(world, backend);
  app.set_runner(run_windowed);
}

// Acts on the press alone, not while the key is held. An Escape captured by the GUI is not
// recorded as a press, so it does not quit.
void close_on_escape(World& world) {
  // Reads ButtonInput<KeyCode>; writes Events<AppExit>.
  if (world.resource<ButtonInput<KeyCode>>().just_pressed(KeyCode::escape))
    world.resource<Events<AppExit>>().send(AppExit{0});
}

namespace {

bool captures_keyboard(World& world) {
  const InputCapture* c = world.get_resource<InputCapture>();
  return c && c->keyboard;
}

// Takes SDL's window coordinates, with y down, not the flipped cursor position. Without an
// InputCapture resource the game gets the press.
bool takes_mouse_press(World& world, int x, int y) {
  const InputCapture* c = world.get_resource<InputCapture>();
  return c && c->takes_mouse_press_at(float(x), float(y));
}

}  // namespace

// Returns true only for a request to close; the caller decides when to stop. The button resources
// must exist, while Window and InputCapture are optional.
bool apply_sdl_event(World& world, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: return true;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) return true;
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
        if (auto* w = world.get_resource<Window>()) w->cursor_position.reset();
      }
      return false;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Auto-repeat is not a new press.
      if (event.key.repeat) return false;
      auto key = key_from_sdl(event.key.keysym.sym);
      if (!key) return false;
      auto& keys = world.resource<ButtonInput<KeyCode>>();
      // A release goes through even while the GUI has the keyboard; otherwise a key pressed before
      // the capture would stay down.
      if (event.type == SDL_KEYUP) keys.release(*key);
      else if (!captures_keyboard(world)) keys.press(*key);
      return false;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      auto button = mouse_button_from_sdl(event.button.button);
      if (!button) return false;
      auto& buttons = world.resource<ButtonInput<MouseButton>>();
      // As with keys, releases are not filtered, so a button pressed in the game and let go over
      // the GUI does not stick.
      if (event.type == SDL_MOUSEBUTTONUP) {
        buttons.release(*button);
        // Whatever the GUI held is let go; a press after it, in the same pump, is judged on its own.
        if (auto* c = world.get_resource<InputCapture>()) c->mouse_held_gui = false;
      } else if (!takes_mouse_press(world, event.button.x, event.button.y)) {
        buttons.press(*button);
      }
      return false;
    }
    case SDL_MOUSEMOTION:
      if (auto* w = world.get_resource<Window>())
        w->cursor_position = cursor_from_window(float(event.motion.x), float(event.motion.y), w->size());
      return false;
    default: return false;
  }
}

// Runs after the event pump, so its cursor and focus values replace what the events left. The
// scale is drawable over logical width, 1600 / 800 = 2 for example, and falls back to 1 when
// either width is zero.
void refresh_window_resource(World& world, const WindowBackend& backend) {
  Window& w = world.init_resource<Window>();
  glm::vec2 logical = backend.logical_size();
  glm::ivec2 drawable = backend.drawable_size();
  w.width = logical.x;
  w.height = logical.y;
  w.scale_factor = logical.x > 0.0f && drawable.x > 0 ? float(drawable.x) / logical.x : 1.0f;
  SDL_Window* sdl = backend.window();
  const Uint32 flags = sdl ? SDL_GetWindowFlags(sdl) : 0;
  w.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
  // The pointer's own state is the truth: motion events stop at the window's edge.
  if (sdl && SDL_GetMouseFocus() == sdl) {
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    // The bounds check uses w.size(), so width and height have to be set first.
    w.cursor_position = cursor_from_window(float(x), float(y), w.size());
  } else {
    w.cursor_position.reset();
  }
}

namespace {

// Every image asked for so far has arrived (and was uploaded by this frame's renderer).
bool first_full_frame(World& world) {
  const AssetServer* assets = world.get_resource<AssetServer>();
  // No images asked for yet does not count as full, since nothing would be loading then either.
  // Without an AssetServer there is nothing to wait for.
  return !assets || (assets->image_count() > 0 && assets->loading_count() == 0);
}

}  // namespace

// Holds a reference to the backend for the whole loop, so no system may remove or replace that
// resource while it runs.
int run_windowed(App& app) {
  World& world = app.world();
  WindowBackend& backend = world.resource<WindowBackend>();
  FramePacer pacer(display_refresh_hz(backend.window()), backend.vsync_active());
  const auto loop_start = std::chrono::steady_clock::now();
  bool full_frame_seen = false;
  int frames = 0;
  int code = 0;
  for (;;) {
    bool close_requested = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      // Hooks see every event before the game does, including those the game then ignores.
      backend.dispatch(event);
      // The flag accumulates, so later events in the same pump cannot cancel a close request and
      // are still applied.
      close_requested |= apply_sdl_event(world, event);
    }
    // Closing the window skips this frame's update and returns 0.
    if (close_requested) break;
    refresh_window_resource(world, backend);
    app.update();
    backend.swap();
    ++frames;
    if (!full_frame_seen && first_full_frame(world)) {
      full_frame_seen = true;
      const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loop_start).count();
      log::info("window: first full frame (frame {}, {:.0f} ms into the frame loop)", frames, ms);
    }
    // Checked after the swap, so the frame that asked to exit is still shown, and before the
    // sleep, so leaving is not delayed.
    if (app.exit_requested()) {
      code = app.exit_code();
      break;
    }
    pacer.sleep_after_swap();
  }
  // Closing here runs the before-close hooks while the world still exists; the destructor's later
  // close then finds no window and does nothing.
  backend.close();
  return code;
}

}  // namespace zk
