// GuiPlugin: Dear ImGui in the game window, with ImGui's default style and font.
// Needs WindowPlugin and RenderPlugin first.
//
//   app.add_plugin(GuiPlugin{});
//   app.add_system(Stage::Update, "debug_window", [](World&) {
//     ImGui::Begin("Debug"); ImGui::Text("hello"); ImGui::End();
//   });
//
// Each frame: SDL events (keys, mouse, text) reach ImGui as they are pumped; a new
// ImGui frame starts in First, so any system from PreUpdate on may draw; the draw
// data is rendered after the sprites. While ImGui wants the mouse or the keyboard
// (io.WantCaptureMouse / WantCaptureKeyboard, as of the last ImGui frame), the
// `InputCapture` resource it writes keeps those presses from the game's input: a
// click on a button fires no gun, typing into a field drives no tank.
// ImGui keeps no settings file: the game reads and writes no configuration.
#pragma once

#include "engine/app.h"

namespace zk {

struct GuiPlugin {
  void build(App& app);
};

}  // namespace zk
