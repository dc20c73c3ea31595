// The "Player" window: the volume slider and the mute box. The slider's value
// is saved to the settings file when the player lets go of it, not every frame
// of the drag.
#pragma once

#include "audio/plugin.h"
#include "engine/fwd.h"

namespace zk {

// What the window does with a slider value (the testable half): the volume
// follows at once; a finished edit is written to the settings file.
Result<void> apply_volume(AudioControls& controls, float volume, bool edit_finished);

// Draws the window (Dear ImGui; needs the GuiPlugin). Writes AudioControls.
void player_window(World& world);

}  // namespace zk
