/*
 * Registers the weapon systems, their ordering sets and the data they declare as read or written.
 * Within the update stage a shot travels from update_guns through SpawnBulletEvent to
 * spawn_bullets, while the same gun pass feeds update_recoil through ShotRecoil. The shared
 * systems are set up in build; build_server adds the cap on each player's bullets in the
 * post_update stage.
 */
#include "weapons/plugin.h"

#include "assets/assets.h"
#include "camera/camera.h"
#include "colors/entity_color.h"
#include "engine/app.h"
#include "engine/input.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "particles/particles.h"
#include "physics/components.h"
#include "replication/registry.h"
#include "tank/replication.h"
#include "tank/tank_physics.h"
#include "weapons/bullet.h"
#include "weapons/gun.h"
#include "weapons/replication.h"
#include "weapons/turret.h"

namespace zk {

void WeaponsPlugin::build(App& app) const {
  register_weapons_replication(app.world().init_resource<ReplicationRegistry>());
  app.add_system(Stage::update, "update_turrets", update_turrets)
      .in_set(WeaponSet::aim)
      .reads<WorldMousePos, Controllable, AimTarget, Turret, GlobalTransform>()
      .writes<Transform>();
  // Guns shoot from their world transforms, which are propagated after the update
  // stage: where the turrets pointed when the frame began, whichever runs first.
  app.add_system(Stage::update, "update_guns", update_guns)
      .in_set(WeaponSet::fire)
      .reads<Time, PhysicsConfig, ButtonInput<MouseButton>, GunTrigger, PlayerNumber, GlobalTransform, EntityColor>()
      .writes<ShootableGun, Events<SpawnBulletEvent>, ShotRecoil, ParticleSpawner>();
  app.add_event<SpawnBulletEvent>();
  // The explicit order after update_guns lets a shot become a bullet in the same frame; run first,
  // this system would miss that frame's events until its next run.
  app.add_system(Stage::update, "spawn_bullets", SpawnBullets{})
      .in_set(WeaponSet::fire)
      .after(update_guns)
      .reads<Events<SpawnBulletEvent>>()
      .writes<AssetServer>();
  app.add_system(Stage::update, "detect_bullet_hits", DetectBulletHits{})
      .in_set(WeaponSet::bullets)
      .reads<Events<CollisionEvent>>();
  app.add_system(Stage::update, "update_bullets", update_bullets)
      .in_set(WeaponSet::bullets)
      .reads<Time>()
      .writes<Bullet>();
  // Both this system and update_guns write ShotRecoil, so recoil waits for the guns and takes up a
  // shot's kick in the frame it is fired.
  app.add_system(Stage::update, "update_recoil", update_recoil)
      .in_set(WeaponSet::fire)
      .after(update_guns)
      .reads<Time>()
      .writes<ShotRecoil, Transform>();
}

void WeaponsPlugin::build_server(App& app) const {
  // After the physics has taken in this tick's new bullets, before the snapshots.
  app.add_system(Stage::post_update, "retire_oldest_bullets", retire_oldest_bullets)
      .in_set(WeaponSet::bullets)
      .reads<Bullet, PlayerNumber>();
}

}  // namespace zk
