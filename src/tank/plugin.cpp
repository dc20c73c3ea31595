#include "tank/plugin.h"

#include "engine/app.h"
#include "particles/particles.h"
#include "tank/tank_physics.h"

namespace zk {

void TankPlugin::build(App& app) const {
  app.add_system(Stage::Update, "apply_tracks_physics", apply_tracks_physics);
  app.add_system(Stage::Update, "drive_tanks", drive_tanks).after(apply_tracks_physics);
}

void TankPlugin::build_client(App& app) const { app.add_system(Stage::Update, "drift_particles", drift_particles); }

void drift_particles(World& world) {
  world.view<const TankPhysics, ParticleSpawner>().each(
      [](const TankPhysics& tank, ParticleSpawner& spawner) { spawner.active = tank.drifting; });
}

}  // namespace zk
