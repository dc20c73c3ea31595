#include "audio/player_window.h"

#include "audio/settings.h"
#include "base/log.h"
#include "engine/world.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace zk {

Result<void> apply_volume(AudioControls& controls, float volume, bool edit_finished) {
  controls.volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : controls.volume;
  if (!edit_finished || !controls.settings_file) return {};
  // Read again first: keys another part of the game keeps there are written back as they are.
  SettingsFile file = SettingsFile::read(*controls.settings_file);
  set_volume(file, controls.volume);
  return file.write(*controls.settings_file);
}

void player_window(World& world) {
  auto& controls = world.resource<AudioControls>();
  // Bottom left, clear of the connection window and of the arena's middle.
  ImGui::SetNextWindowPos(ImVec2(10.0f, 630.0f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(260.0f, 0.0f), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Player", nullptr, ImGuiWindowFlags_NoCollapse)) {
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
