/*
 * Wires one GuiContext into the window's events, the render hooks and the first stage. The hooks
 * share its ownership, so it lives as long as any of them.
 */
#include "gui/gui_plugin.h"

#include "engine/input.h"
#include "gui/detail/gui_context.h"
#include "render/render_plugin.h"
#include "window/window_backend.h"
#include "window/window_plugin.h"

#include <memory>

namespace zk {

void GuiPlugin::needs(Prerequisites& p) const {
  p.plugin<WindowPlugin>().plugin<RenderPlugin>().resource<WindowBackend>().resource<RenderHooks>();
}

void GuiPlugin::build(App& app) {
  World& world = app.world();
  WindowBackend& backend = world.resource<WindowBackend>();
  // Must exist before the first frame: begin_frame fetches it with resource(), which stops the
  // program when it is missing. An InputCapture already there is kept.
  world.init_resource<InputCapture>();
  // One owner of everything the GUI keeps; each hook below calls one method.
  auto gui = std::make_shared<GuiContext>(backend.window(), backend.gl_context());
  backend.add_event_hook([gui](const SDL_Event& e) { gui->on_event(e); });
  backend.add_before_close(DrawLayer::gui, [gui] { gui->shut_down(); });
  world.resource<RenderHooks>().after_sprites.push_back([gui] { gui->render(); });
  app.add_system(Stage::first, "gui_begin_frame", [gui](World& w) { gui->begin_frame(w); })
      .in_set(GuiSet::begin_frame)
      .writes<InputCapture>();
}

}  // namespace zk
