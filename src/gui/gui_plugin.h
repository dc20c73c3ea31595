// GuiPlugin: Dear ImGui in the game window, with ImGui's default style and font.
// Needs WindowPlugin and RenderPlugin first: added without them, it fails the app
// naming both.
//
//   app.add_plugin(GuiPlugin{});
//   app.add_system(Stage::update, "debug_window", [](World&) {
//     ImGui::Begin("Debug"); ImGui::Text("hello"); ImGui::End();
//   });
//
// Each frame: SDL events (keys, mouse, text) reach ImGui as they are pumped, except
// that a key released in the frame it was pressed waits for ImGui's next frame
// (with what follows it), so no tap is lost however slow the frames; a new ImGui
// frame starts in First, so any system from PreUpdate on may draw; the draw data
// is rendered after the sprites. The `InputCapture` resource it writes keeps the
// GUI's presses from the game's input: a mouse press landing on a window ImGui
// drew last frame, any mouse press while a popup is open or ImGui holds a drag,
// and keys while ImGui wants the keyboard. A click on a button fires no gun,
// typing into a field drives no tank.
// ImGui keeps no settings file (no imgui.ini): window places are not remembered.
#pragma once

#include "engine/app.h"

namespace zk {

// The GUI's systems, for other plugins' ordering.
struct GuiSet {
  static constexpr SystemSet begin_frame{"gui frame"};  // ImGui's frame starts (First)
};

struct GuiPlugin {
  void needs(Prerequisites& p) const;
  void build(App& app);
};

}  // namespace zk
