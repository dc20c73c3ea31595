#include "gui/gui_plugin.h"

#include "engine/input.h"
#include "render/render_plugin.h"
#include "window/window_backend.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <memory>

namespace zk {

void GuiPlugin::build(App& app) {
  World& world = app.world();
  WindowBackend& backend = world.resource<WindowBackend>();
  auto& hooks = world.resource<RenderHooks>();
  world.init_resource<InputCapture>();

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplSDL2_InitForOpenGL(backend.window(), backend.gl_context());
  ImGui_ImplOpenGL3_Init("#version 330 core");
  // The toolkit's state is global; `live` guards against drawing after shutdown.
  auto live = std::make_shared<bool>(true);

  backend.add_event_hook([live](const SDL_Event& e) {
    if (*live) ImGui_ImplSDL2_ProcessEvent(&e);
  });
  backend.add_before_close([live] {
    if (!*live) return;
    *live = false;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
  });

  app.add_system(Stage::First, "gui_begin_frame", [live](World& w) {
    // Writes InputCapture; starts ImGui's frame.
    if (!*live) return;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    const ImGuiIO& io = ImGui::GetIO();
    // The next pump of SDL events filters by what ImGui claims now.
    auto& capture = w.resource<InputCapture>();
    capture.mouse = io.WantCaptureMouse;
    capture.keyboard = io.WantCaptureKeyboard;
  });
  hooks.after_sprites.push_back([live] {
    if (!*live) return;
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  });
}

}  // namespace zk
