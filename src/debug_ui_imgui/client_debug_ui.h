// The client's debug window system: the "Connection State" and "Games on this
// network" windows drawn with Dear ImGui every frame. Needs GuiPlugin, the
// client networking plugin and UpdaterPlugin.
//
//   app.add_system(Stage::update, "client_debug_ui", ClientDebugUi{});
#pragma once

#include "debug_ui/connection_window.h"
#include "debug_ui/games_window.h"
#include "debug_ui_imgui/dear_imgui_debug_ui.h"
#include "engine/fwd.h"

namespace zk {

struct ClientDebugUi {
  NetworkDebugUiState state;  // created with the system, kept between frames
  GamesWindowState games;
  DearImGuiDebugUi ui;

  void operator()(World& world);
};

}  // namespace zk
