// TankPlugin: the tank feature. Shared: the tank body's replicated fields
// (tank/replication.h), grip, then drive. Client: drift dust.
// Installed through NetworkPluginBuilder.
#pragma once

#include "engine/fwd.h"
#include "engine/schedule.h"

namespace zk {

// The tank plugin's systems, for other plugins' ordering.
struct TankSet {
  static constexpr SystemSet drive{"tank drive"};  // grip, then the keys' force and torque
  static constexpr SystemSet drift{"drift dust"};  // opens and closes the tracks' emitters
};

struct TankPlugin {
  void build(App& app) const;
  void build_client(App& app) const;
  void build_server(App&) const {}
};

// Opens each tank's emitter exactly while it drifts.
void drift_particles(World& world);

}  // namespace zk
