/*
 * Makes the client plugin, the one step that can fail, before touching the app, so an error leaves
 * the app as it was.
 */
#include "support/headless/net_client.h"

#include "engine/app.h"
#include "networking/client_plugin.h"
#include "networking/heartbeat.h"

namespace zk::test {

Result<void> add_client_networking(App& app) {
  auto made = ClientPlugin<ServerMessage>::make();
  if (!made) return made.error();
  app.add_plugin(std::move(made).value());
  app.add_plugin(ClientHeartbeatPlugin{});
  app.add_system(Stage::update, "debug_tick", DebugTick{});
  return {};
}

}  // namespace zk::test
