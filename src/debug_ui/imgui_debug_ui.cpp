#include "debug_ui/imgui_debug_ui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

namespace zk {

const char* ImGuiDebugUi::terminated(std::string_view text) {
  buffer_.assign(text);
  return buffer_.c_str();
}

bool ImGuiDebugUi::begin_window(std::string_view title) { return ImGui::Begin(terminated(title)); }

void ImGuiDebugUi::end_window() { ImGui::End(); }

// TextUnformatted: a label may carry outside text (a version string), never a format.
void ImGuiDebugUi::label(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

bool ImGuiDebugUi::button(std::string_view text) { return ImGui::Button(terminated(text)); }

bool ImGuiDebugUi::text_field(std::string_view id, std::string& text) {
  // "##" keeps the id out of sight: the field has no caption of its own.
  buffer_.assign("##");
  buffer_.append(id);
  return ImGui::InputText(buffer_.c_str(), &text);
}

}  // namespace zk
