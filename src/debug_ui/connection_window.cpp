#include "debug_ui/connection_window.h"

#include "base/escape.h"
#include "engine/events.h"
#include "engine/world.h"
#include "messages/messages.h"
#include "networking/arena_stats.h"
#include "networking/connect.h"
#include "networking/connected_server.h"
#include "networking/network_packet.h"
#include "transport/address.h"
#include "updater/updater_plugin.h"

#include <fmt/format.h>

namespace zk {

namespace {

void draw_connected(DebugUi& ui, ConnectedServer& connected, const NetworkServer& server) {
  ui.label(fmt::format("Connected to: {}", server.addr().to_string()));
  // Nothing is sent: the transport drops the connection once the server goes quiet.
  if (ui.button("Disconnect")) connected.on_disconnect();
}

void draw_not_connected(DebugUi& ui, NetworkDebugUiState& state, ConnectedServer& connected, World& world) {
  ui.label("Not connected!");
  ui.label("Enter server IP here");
  ui.text_field("server_address", state.address);

  // Parsed afresh every frame, so the error follows the text as it is typed.
  if (auto address = SocketAddress::parse(state.address)) {
    if (ui.button("Connect")) request_connect(world, *address);
  } else {
    ui.label(fmt::format("Parse Error: {}", address_parse_error));
  }

  // Read after the button, so a click shows its attempt in the same frame.
  if (auto pending = connected.connect_address()) {
    ui.label(fmt::format("Connecting to: {}", pending->to_string()));
    if (ui.button("Cancel")) connected.set_connect_address(std::nullopt);
  }
}

void draw_versions(DebugUi& ui, const std::string& running, const UpdateResource& updater) {
  ui.label(fmt::format("Current game version: {}", quoted_text(running)));
  const auto& latest = updater.latest_version();
  ui.label(fmt::format("Latest game version: {}", quoted_text(latest ? *latest : "?")));
  // The answer arrives as a report to the updater's listening system; the send result
  // only says whether the update thread still runs.
  if (ui.button("Fetch Latest Version")) (void)updater.check_for_updates();

  const UpdateState& state = updater.update_state();
  switch (state.kind) {
    case UpdateState::Kind::downloading: ui.label(downloading_text(state.progress)); break;
    case UpdateState::Kind::installing: ui.label("Installing"); break;
    case UpdateState::Kind::idle:
      // Versions are compared as text: any other version, older or newer, is offered.
      if (!latest || *latest == running) break;
      // The package manager owns every installed file: the game must not replace them.
      if (updater.updates_from_package_manager()) ui.label(package_manager_updates);
      else if (ui.button("Update now!")) (void)updater.update();
      break;
  }
}

}  // namespace

std::string downloading_text(float progress) { return fmt::format("Downloading: {:.1f}%", progress * 100.0f); }

void draw_connection_window(DebugUi& ui, NetworkDebugUiState& state, World& world) {
  // Reads and changes ConnectedServer; writes NetworkPacket events; reads UpdateResource.
  // All are fetched before drawing, so a missing one fails on the first frame.
  auto& connected = world.resource<ConnectedServer>();
  (void)world.resource<Events<NetworkPacket>>();
  const auto& updater = world.resource<UpdateResource>();

  if (ui.begin_window(connection_window_title)) {
    if (const auto& server = connected.server()) {
      draw_connected(ui, connected, *server);
    } else {
      draw_not_connected(ui, state, connected, world);
    }
    // Why the server ended (or refused) this player's part: its own words.
    if (const auto* arena = world.get_resource<ArenaStats>()) {
      if (arena->link == ArenaStats::Link::reconnecting) ui.label(reconnecting_text);
      if (arena->link == ArenaStats::Link::gave_up) ui.label(gave_up_text);
      if (!arena->farewell.empty()) ui.label(fmt::format("The server said: {}", quoted_text(arena->farewell)));
    }
    draw_versions(ui, state.running_version, updater);
  }
  ui.end_window();
}

}  // namespace zk
