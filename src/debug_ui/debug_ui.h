// The few widgets the debug window needs, behind an interface so the window's logic
// runs without a screen.
//
//   DebugUi        begin/end a floating window, label, button, single-line text field
//   DearImGuiDebugUi   Dear ImGui (debug_ui_imgui/dear_imgui_debug_ui.h)
//   ScriptedUi     records what was drawn and plays scripted clicks and typing
//                  (debug_ui/scripted_ui.h)
//
// Widgets are immediate: each frame draws them again, and a button reports its click
// in the frame it is drawn.
#pragma once

#include <string>
#include <string_view>

namespace zk {

class DebugUi {
 public:
  virtual ~DebugUi() = default;

  // Opens a floating window with the toolkit's default placement and decoration.
  // False while the window is collapsed: draw nothing inside, but call end_window.
  virtual bool begin_window(std::string_view title) = 0;
  virtual void end_window() = 0;
  // The next window opens at the screen's bottom-left corner instead, clear of
  // the windows the toolkit places at the top left; nothing where there is no screen.
  virtual void place_next_window_bottom_left() {}

  // Text shown as is: never taken as a format string.
  virtual void label(std::string_view text) = 0;
  // True in the frame the button is clicked.
  virtual bool button(std::string_view text) = 0;
  // A single-line field that edits `text` in place; `id` tells fields apart and is
  // not shown. True when the text changed this frame.
  virtual bool text_field(std::string_view id, std::string& text) = 0;
};

}  // namespace zk
