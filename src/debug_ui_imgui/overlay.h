// The F3 overlay: frame times always, the connected server's round trip, loss
// and traffic, and while joined the shared arena's figures (players, snapshot
// rate, interpolation delay, corrections), in a small see-through window in the
// top-right corner, clear of the "Connection State" window at the top left. Off at start; the
// choice is not kept between runs. Needs GuiPlugin and ClientPlugin first.
//
//   app.add_plugin(OverlayPlugin{});
//
// Registers FrameStats, OverlayState, frame_stats_system (pre-update) and
// overlay_system (update).
#pragma once

#include "engine/app.h"

namespace zk {

struct OverlayState {
  bool visible = false;
};

// Reads ButtonInput<KeyCode>, FrameStats, NetworkStats, ConnectedServer; writes
// OverlayState; draws into the ImGui frame GuiPlugin opened.
void overlay_system(World& world);

struct OverlayPlugin {
  void build(App& app);
};

}  // namespace zk
