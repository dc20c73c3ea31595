/*
 * Keeps one number, the volume, valid on its way between the settings file's text and
 * AudioControls, so that readers get a finite value in 0 .. 1.
 */
#include "audio/settings.h"

#include "audio/plugin.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zk {

float read_volume(const SettingsFile& file) {
  const auto text = file.get("volume");
  if (!text) return default_volume;
  char* end = nullptr;
  const float v = std::strtof(text->c_str(), &end);
  // The whole text must parse: "0.5x" or "1e99" (infinite) gives the default, while "1.7" is
  // finite and becomes 1.
  if (end == text->c_str() || *end != '\0' || !std::isfinite(v)) return default_volume;
  return std::clamp(v, 0.0f, 1.0f);
}

void set_volume(SettingsFile& file, float volume) {
  file.set("volume", fmt::format("{:.2f}", std::clamp(volume, 0.0f, 1.0f)));
}

Result<void> apply_volume(AudioControls& controls, float volume, bool edit_finished) {
  // A NaN or infinite volume leaves the current one in place.
  controls.volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : controls.volume;
  // Success here may mean nothing was written.
  if (!edit_finished || !controls.settings_file) return {};
  // Read again first: keys another part of the game keeps there are written back as they are.
  SettingsFile file = SettingsFile::read(*controls.settings_file);
  set_volume(file, controls.volume);
  return file.write(*controls.settings_file);
}

}  // namespace zk
