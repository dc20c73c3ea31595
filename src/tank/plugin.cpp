/*
 * Wires the tank systems into the update stage. Grip runs first and records whether the tank
 * slides, drive builds on that result, and on the client the dust emitters follow it.
 */
#include "tank/plugin.h"

#include "engine/app.h"
#include "engine/input.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "particles/particles.h"
#include "physics/components.h"
#include "replication/registry.h"
#include "tank/replication.h"
#include "tank/tank_physics.h"

namespace zk {

void TankPlugin::build(App& app) const {
  register_tank_replication(app.world().init_resource<ReplicationRegistry>());
  app.add_system(Stage::update, "apply_tracks_physics", apply_tracks_physics)
      .in_set(TankSet::drive)
      .reads<Time, PhysicsConfig, Tank, Transform, Velocity, ReadMassProperties>()
      .writes<ExternalForce, TankPhysics>();
  // Must follow the grip: that system overwrites the force vector, so a drive force added earlier
  // would be lost, and drifting would be a frame old.
  app.add_system(Stage::update, "drive_tanks", drive_tanks)
      .in_set(TankSet::drive)
      .after(apply_tracks_physics)
      .reads<ButtonInput<KeyCode>, Time, PhysicsConfig, Tank, Controllable, TankControls, Transform, Velocity, ReadMassProperties,
             TankPhysics>()
      .writes<ExternalForce>();
}

void TankPlugin::build_client(App& app) const {
  app.add_system(Stage::update, "drift_particles", drift_particles)
      .in_set(TankSet::drift)
      .after(TankSet::drive)  // the emitters follow this frame's grip
      .reads<TankPhysics>()
      .writes<ParticleSpawner>();
}

void drift_particles(World& world) {
  // Bodies without a ParticleSpawner don't match the view and are left alone.
  world.view<const TankPhysics, ParticleSpawner>().each(
      [](const TankPhysics& tank, ParticleSpawner& spawner) { spawner.active = tank.drifting; });
}

}  // namespace zk
