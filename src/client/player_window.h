// The "Player" window: the name the game joins with, the volume slider and the
// mute box. The name and the volume are saved to the settings file when an
// edit ends (the field left, the slider let go), not every key or frame of it.
#pragma once

#include "engine/fwd.h"

namespace zk {

// Draws the window (Dear ImGui; needs the GuiPlugin). Writes AudioControls and PlayerProfile.
void player_window(World& world);

}  // namespace zk
