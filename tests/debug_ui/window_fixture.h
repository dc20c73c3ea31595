// A headless app with the resources the debug window needs, the updater's real
// listening system, and the window drawn on a ScriptedUi every frame. The update
// thread's side of the two channels is held by the test.
#pragma once

#include "debug_ui/connection_window.h"
#include "debug_ui/scripted_ui.h"
#include "engine/engine.h"
#include "networking/connected_server.h"
#include "networking/network_packet.h"
#include "updater/updater_plugin.h"

#include <string>
#include <vector>

namespace zk::testing {

class WindowFixture {
 public:
  WindowFixture();

  // Runs one frame and returns what the window drew.
  const std::vector<ScriptedUi::Row>& frame();
  // The connection section alone: the rows between the title and the version rows.
  std::vector<ScriptedUi::Row> connection_rows() const;
  // The version section alone: from "Current game version" to the window's end.
  std::vector<ScriptedUi::Row> version_rows() const;

  App& application() { return app; }
  ConnectedServer& connected() { return app.world().resource<ConnectedServer>(); }
  // Every request the window queued for the update thread since the last call.
  std::vector<UpdaterMessage> take_requests();

  ScriptedUi ui;
  DebugUi* drawer = &ui;  // what the window is drawn on; tests may put another UI here
  NetworkDebugUiState state;
  Sender<UpdaterClientMessage> reports;  // the update thread's end: feed reports here
  std::vector<NetworkPacket> sent;       // every NetworkPacket the window wrote

 private:
  Receiver<UpdaterMessage> requests_;
  EventReader<NetworkPacket> packet_reader_;
  App app;
};

}  // namespace zk::testing
