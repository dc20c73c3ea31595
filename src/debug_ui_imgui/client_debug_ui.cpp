#include "debug_ui_imgui/client_debug_ui.h"

#include "base/fatal.h"

#include <imgui.h>

namespace zk {

void ClientDebugUi::operator()(World& world) {
  // Reads and changes ConnectedServer; writes NetworkPacket events; reads UpdateResource;
  // draws into the ImGui frame GuiPlugin opened.
  ZK_ASSERT(ImGui::GetCurrentContext() != nullptr, "client_debug_ui needs GuiPlugin (no ImGui context)");
  draw_connection_window(ui, state, world);
  draw_games_window(ui, games, state, GameFinder::Clock::now());
}

}  // namespace zk
