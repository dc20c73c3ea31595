#include "debug_ui_imgui/dear_imgui_debug_ui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

namespace zk {

const char* DearImGuiDebugUi::terminated(std::string_view text) {
  buffer_.assign(text);
  return buffer_.c_str();
}

// The window fits its rows every frame, so rows that appear later (an "Update now!"
// button, a download's progress) are never cut off below a scroll bar.
bool DearImGuiDebugUi::begin_window(std::string_view title) {
  return ImGui::Begin(terminated(title), nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

void DearImGuiDebugUi::end_window() { ImGui::End(); }

void DearImGuiDebugUi::place_next_window_bottom_left() {
  constexpr float margin = 10.0f;
  ImGui::SetNextWindowPos(ImVec2(margin, ImGui::GetIO().DisplaySize.y - margin), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
}

// TextUnformatted: a label may carry outside text (a version string), never a format.
void DearImGuiDebugUi::label(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

bool DearImGuiDebugUi::button(std::string_view text) { return ImGui::Button(terminated(text)); }

bool DearImGuiDebugUi::text_field(std::string_view id, std::string& text) {
  // "##" keeps the id out of sight: the field has no caption of its own.
  buffer_.assign("##");
  buffer_.append(id);
  return ImGui::InputText(buffer_.c_str(), &text);
}

}  // namespace zk
