// The "Connection State" window: connect to a server by address, watch or cancel the
// attempt, disconnect; see the running and the latest game version, ask for a version
// check, follow an update and start one.
//
//   NetworkDebugUiState      the typed address, kept between frames
//   current_game_version     the running version, compared with the latest as text
//   draw_connection_window   one frame of the window on any DebugUi
//
// The window owns no game state: it reads and changes ConnectedServer, writes
// NetworkPacket events and calls UpdateResource. The client's system that draws it
// with Dear ImGui is in debug_ui_imgui/client_debug_ui.h.
#pragma once

#include "debug_ui/debug_ui.h"
#include "engine/fwd.h"

#include <string>

namespace zk {

inline constexpr const char* current_game_version = "9";
inline constexpr const char* connection_window_title = "Connection State";
// What the window shows for an address that does not parse, inside "Parse Error: {}".
inline constexpr const char* address_parse_error = "AddrParseError(Socket)";
// Shown instead of "Update now!" in a copy the package manager installed.
inline constexpr const char* package_manager_updates = "Updates come from the package manager";

// A joined client's connection that timed out without a farewell: connecting
// again by itself, and after ArenaConnection::reconnect_for without an answer.
inline constexpr const char* reconnecting_text = "Connection lost \u2014 reconnecting\u2026";
inline constexpr const char* gave_up_text = "Connection lost \u2014 no answer in 10 s, not reconnecting";

struct NetworkDebugUiState {
  // Never reset by the window: after a disconnect the last typed address shows again.
  std::string address = "127.0.0.1:33333";
  // The running version: current_game_version, unless a test runs the client as another.
  std::string running_version = current_game_version;
};

// Needs the resources ConnectedServer, UpdateResource and Events<NetworkPacket>.
void draw_connection_window(DebugUi& ui, NetworkDebugUiState& state, World& world);

// "Downloading: 50.0%" for progress 0.5: always one digit after the point.
std::string downloading_text(float progress);

}  // namespace zk
