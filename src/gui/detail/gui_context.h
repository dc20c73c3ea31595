// The one owner of the GUI's state: Dear ImGui's context and backends, the keys
// and mouse buttons held back for it (KeyTrickle, MouseTrickle), and whether it
// is still alive. GuiPlugin hands it to the window's event hook, the frame-start
// system, the after-sprites hook and the window's before-close hook; each calls
// one method, and shut_down ends it once, at the GUI's place in the window's
// teardown (DrawLayer::gui: before the renderer it draws over), after which
// every method does nothing.
#pragma once

#include "gui/detail/key_trickle.h"
#include "gui/detail/mouse_trickle.h"

#include <SDL_events.h>

struct SDL_Window;

namespace zk {

class World;

class GuiContext {
 public:
  GuiContext(SDL_Window* window, void* gl_context);
  // No shut_down here: that needs the GL context, which only the window's
  // teardown still has; a context never shut down dies with the process.
  ~GuiContext() = default;
  GuiContext(const GuiContext&) = delete;
  GuiContext& operator=(const GuiContext&) = delete;

  // Every SDL event, as it is pumped.
  void on_event(const SDL_Event& event);
  // First stage: hands over the keys that may go, starts ImGui's frame, and
  // writes InputCapture for the next pump.
  void begin_frame(World& world);
  // After the sprites: draws what the frame's systems put into ImGui.
  void render();
  void shut_down();

 private:
  bool live_ = true;
  KeyTrickle keys_;
  MouseTrickle clicks_;
};

}  // namespace zk
