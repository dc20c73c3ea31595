#include "server/server_app.h"

#include "camera/camera.h"
#include "combat/plugin.h"
#include "discovery/info_responder.h"
#include "engine/app.h"
#include "networking/client_plugin.h"
#include "networking/network_plugin.h"
#include "physics/plugin.h"
#include "platform/default_plugins.h"
#include "server/combat.h"
#include "server/roster.h"
#include "tank/plugin.h"
#include "weapons/plugin.h"

namespace zk {

Result<ServerSocket> start_server_socket(const SocketAddress& address, SocketAddress* bound,
                                         std::shared_ptr<const ServerInfoBoard> info) {
  SocketWrapper wrap;
  if (info) {
    wrap = [info](std::unique_ptr<DatagramSocket> socket) -> std::unique_ptr<DatagramSocket> {
      return std::make_unique<InfoResponderSocket>(std::move(socket), info);
    };
  }
  Result<ClientChannels> channels = start_socket_thread(address, server_transport_settings(), wrap);
  if (!channels) return channels.error();
  ClientChannels c = std::move(channels).value();
  if (bound) *bound = c.bound;
  return ServerSocket{std::move(c.packets), std::move(c.events), std::move(c.waker), 0};
}

void assemble_server(App& app, ServerSocket socket, ServerOutput output, uint32_t features) {
  app.add_plugin(HeadlessPlugins{});
  app.set_fixed_rate(server_tick_hz);
  app.add_plugin(PhysicsPlugin{100.0f});
  app.add_plugin(NetworkPluginBuilder(TankPlugin{}, NetworkEnvironment::server()));
  app.add_plugin(NetworkPluginBuilder(WeaponsPlugin{}, NetworkEnvironment::server()));
  // The game's rules and walls only where it is offered: a server that tells
  // nobody of them keeps the sandbox its players expect.
  const bool game = features & arena_feature_game;
  app.add_plugin(NetworkPluginBuilder(CombatPlugin{game}, NetworkEnvironment::server()));
  // The shared turret half aims Controllable turrets here; the server has none.
  app.insert_resource(WorldMousePos{});
  app.add_plugin(ArenaServerPlugin{std::move(socket), std::move(output), features});
  if (game) app.add_plugin(ServerGamePlugin{});
  app.add_plugin(RosterPlugin{});
}

}  // namespace zk
