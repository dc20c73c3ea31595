// DebugUi on Dear ImGui. Draws into the current ImGui frame, which GuiPlugin opens in
// First and renders after the sprites; any system from PreUpdate on may use it.
#pragma once

#include "debug_ui/debug_ui.h"

#include <string>

namespace zk {

class DearImGuiDebugUi final : public DebugUi {
 public:
  bool begin_window(std::string_view title) override;
  void end_window() override;
  void place_next_window_bottom_left() override;
  void label(std::string_view text) override;
  bool button(std::string_view text) override;
  bool text_field(std::string_view id, std::string& text) override;

 private:
  // ImGui wants terminated strings; one reused buffer spares an allocation per widget.
  const char* terminated(std::string_view text);
  std::string buffer_;
};

}  // namespace zk
