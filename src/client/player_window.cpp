#include "client/player_window.h"

#include "audio/plugin.h"
#include "audio/settings.h"
#include "base/log.h"
#include "engine/world.h"
#include "messages/player_name.h"
#include "settings/player_profile.h"

#include <imgui.h>

#include <array>
#include <cstring>

namespace zk {

namespace {

void draw_name(PlayerProfile& profile) {
  // Room for the longest name and its terminator; ImGui stops typing there.
  std::array<char, max_player_name_bytes + 1> text{};
  std::memcpy(text.data(), profile.name.data(), std::min(profile.name.size(), max_player_name_bytes));
  const bool changed = ImGui::InputText("Name", text.data(), text.size());
  const bool finished = ImGui::IsItemDeactivatedAfterEdit();
  if (!changed && !finished) return;
  if (auto saved = apply_player_name(profile, text.data(), finished); !saved)
    log::warn("the name is not kept: {}", saved.error().message);
}

}  // namespace

void player_window(World& world) {
  auto& controls = world.resource<AudioControls>();
  auto& profile = world.resource<PlayerProfile>();
  // Bottom left, clear of the connection window and of the arena's middle;
  // one row higher than before the name came, so the slider stays where it was.
  ImGui::SetNextWindowPos(ImVec2(10.0f, 607.0f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(260.0f, 0.0f), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Player", nullptr, ImGuiWindowFlags_NoCollapse)) {
    draw_name(profile);
    float percent = controls.volume * 100.0f;
    const bool changed = ImGui::SliderFloat("Volume", &percent, 0.0f, 100.0f, "%.0f %%");
    const bool finished = ImGui::IsItemDeactivatedAfterEdit();
    if (changed || finished) {
      if (auto saved = apply_volume(controls, percent / 100.0f, finished); !saved)
        log::warn("audio: the volume is not kept: {}", saved.error().message);
    }
    ImGui::Checkbox("Muted (M)", &controls.muted);
  }
  ImGui::End();
}

}  // namespace zk
