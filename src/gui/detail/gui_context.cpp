#include "gui/detail/gui_context.h"

#include "engine/input.h"
#include "engine/world.h"
#include "gui/detail/mouse_areas.h"
#include "gui/detail/punctuation.h"

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

namespace zk {

namespace {

void hand_to_imgui(const SDL_Event& e) {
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
}

}  // namespace

GuiContext::GuiContext(SDL_Window* window, void* gl_context) : keys_(hand_to_imgui) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  add_default_font_with_punctuation(*ImGui::GetIO().Fonts);
  ImGui_ImplSDL2_InitForOpenGL(window, gl_context);
  ImGui_ImplOpenGL3_Init("#version 330 core");
}

void GuiContext::on_event(const SDL_Event& e) {
  if (!live_) return;
  if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT) keys_.push(e);
  else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) clicks_.push(e.button);
  else ImGui_ImplSDL2_ProcessEvent(&e);
}

void GuiContext::begin_frame(World& world) {
  if (!live_) return;
  keys_.flush();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  {
    // The backend read the pointer and the buttons as they are now; a waiting
    // press or release is seen instead, where it happened.
    ImGuiIO& io = ImGui::GetIO();
    const MouseTrickle::Frame f = clicks_.next({io.MouseDown[0], io.MouseDown[1], io.MouseDown[2]});
    for (int b = 0; b < MouseTrickle::buttons; ++b) io.MouseDown[b] = f.down[size_t(b)];
    if (f.at) io.MousePos = ImVec2(f.at->x, f.at->y);
  }
  ImGui::NewFrame();
  keys_.frame_seen();
  const ImGuiIO& io = ImGui::GetIO();
  // The next pump of SDL events filters by what ImGui claims now. A mouse
  // press is judged by where it lands, against the windows as last drawn.
  auto& capture = world.resource<InputCapture>();
  capture.mouse = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup);
  capture.mouse_held_gui = ImGui::IsAnyMouseDown() && io.WantCaptureMouse;
  capture.keyboard = io.WantCaptureKeyboard;
  capture.areas = gui_mouse_areas();
}

void GuiContext::render() {
  if (!live_) return;
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void GuiContext::shut_down() {
  if (!live_) return;
  live_ = false;
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
}

}  // namespace zk
