#include "gui/detail/mouse_areas.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace zk {

std::vector<GuiArea> gui_mouse_areas() {
  // ImGui's own reach past a window's edge where it can be resized by it.
  constexpr float resize_grip_reach = 4.0f;
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  std::vector<GuiArea> areas;
  for (const ImGuiWindow* w : g.Windows) {
    // NewFrame has moved "drawn this frame" to WasActive.
    if (!w->WasActive || w->Hidden || (w->Flags & ImGuiWindowFlags_NoMouseInputs)) continue;
    const bool grips =
        !(w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize));
    const ImVec2 pad = grips ? ImVec2(resize_grip_reach, resize_grip_reach) : g.Style.TouchExtraPadding;
    const ImRect& r = w->OuterRectClipped;
    areas.push_back({r.Min.x - pad.x, r.Min.y - pad.y, r.Max.x + pad.x, r.Max.y + pad.y});
  }
  return areas;
}

}  // namespace zk
