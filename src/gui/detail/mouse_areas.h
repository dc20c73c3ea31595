// Where the GUI takes mouse presses, as it drew its last frame.
#pragma once

#include "engine/input.h"

#include <vector>

namespace zk {

// Call between ImGui::NewFrame and the first window of the frame: the windows the
// last frame drew that take mouse input, each with the margin in which the GUI
// also takes a press (its resize grips reach past the edge).
std::vector<GuiArea> gui_mouse_areas();

}  // namespace zk
