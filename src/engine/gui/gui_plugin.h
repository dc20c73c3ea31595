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
// data is rendered after the sprites. Game input still sees every event, also while
// ImGui has the mouse or keyboard; `GuiState` tells systems that want to hold back.
// ImGui keeps no settings file: the game reads and writes no configuration.
#pragma once

#include "engine/app.h"

namespace zk {

struct GuiState {
  bool want_capture_mouse = false;     // as of the start of this frame
  bool want_capture_keyboard = false;
};

struct GuiPlugin {
  void build(App& app);
};

}  // namespace zk
