// TankPlugin: the tank feature. Shared: grip, then drive. Client: drift dust.
// Installed through NetworkPluginBuilder.
#pragma once

namespace zk {

class App;
class World;

struct TankPlugin {
  void build(App& app) const;
  void build_client(App& app) const;
  void build_server(App&) const {}
};

// Opens each tank's emitter exactly while it drifts.
void drift_particles(World& world);

}  // namespace zk
