#include "gui/gui_plugin.h"

#include "engine/input.h"
#include "gui/detail/key_trickle.h"
#include "gui/detail/mouse_areas.h"
#include "render/render_plugin.h"
#include "window/window_backend.h"
#include "window/window_plugin.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <memory>

namespace zk {

void GuiPlugin::needs(Prerequisites& p) const {
  p.plugin<WindowPlugin>().plugin<RenderPlugin>().resource<WindowBackend>().resource<RenderHooks>();
}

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
  auto keys = std::make_shared<KeyTrickle>([](const SDL_Event& e) {
    ImGui_ImplSDL2_ProcessEvent(&e);
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return;
    // The backend reads the modifiers as they are after the whole pump; a key
    // handed over late must see them as they were when it was pressed.
    ImGuiIO& io = ImGui::GetIO();
    const Uint16 mod = e.key.keysym.mod;
    io.KeyShift = (mod & KMOD_SHIFT) != 0;
    io.KeyCtrl = (mod & KMOD_CTRL) != 0;
    io.KeyAlt = (mod & KMOD_ALT) != 0;
    io.KeySuper = (mod & KMOD_GUI) != 0;
  });

  backend.add_event_hook([live, keys](const SDL_Event& e) {
    if (!*live) return;
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT) keys->push(e);
    else ImGui_ImplSDL2_ProcessEvent(&e);
  });
  backend.add_before_close([live] {
    if (!*live) return;
    *live = false;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
  });

  app.add_system(Stage::first, "gui_begin_frame", [live, keys](World& w) {
    // Writes InputCapture; starts ImGui's frame.
    if (!*live) return;
    keys->flush();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    keys->frame_seen();
    const ImGuiIO& io = ImGui::GetIO();
    // The next pump of SDL events filters by what ImGui claims now. A mouse
    // press is judged by where it lands, against the windows as last drawn.
    auto& capture = w.resource<InputCapture>();
    capture.mouse = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup);
    capture.mouse_held_gui = ImGui::IsAnyMouseDown() && io.WantCaptureMouse;
    capture.keyboard = io.WantCaptureKeyboard;
    capture.areas = gui_mouse_areas();
  })
      .in_set(GuiSet::begin_frame)
      .writes<InputCapture>();
  hooks.after_sprites.push_back([live] {
    if (!*live) return;
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  });
}

}  // namespace zk
