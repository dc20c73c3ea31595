#include "server/server_app.h"

#include "camera/camera.h"
#include "engine/app.h"
#include "networking/network_plugin.h"
#include "physics/plugin.h"
#include "platform/default_plugins.h"
#include "tank/plugin.h"
#include "weapons/plugin.h"

namespace zk {

void assemble_server(App& app) {
  app.add_plugin(HeadlessPlugins{});
  app.set_fixed_rate(server_tick_hz);
  app.add_plugin(PhysicsPlugin{100.0f});
  app.add_plugin(NetworkPluginBuilder(TankPlugin{}, NetworkEnvironment::server()));
  app.add_plugin(NetworkPluginBuilder(WeaponsPlugin{}, NetworkEnvironment::server()));
  // The shared turret half aims at this point; a server has no cursor of its own.
  app.insert_resource(WorldMousePos{});
}

}  // namespace zk
