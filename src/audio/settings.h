// The audio's keys in the player's settings file (settings/settings_file.h):
// the volume, read at start and written when the player lets go of the slider.
#pragma once

#include "base/result.h"
#include "settings/settings_file.h"

namespace zk {

struct AudioControls;

inline constexpr float default_volume = 0.8f;
// The volume the file holds, clamped to 0 .. 1; the default when absent or unreadable.
float read_volume(const SettingsFile& file);
void set_volume(SettingsFile& file, float volume);

// What the Player window does with a slider value: the volume follows at once;
// a finished edit is written to the settings file.
Result<void> apply_volume(AudioControls& controls, float volume, bool edit_finished);

}  // namespace zk
