/*
 * Puts the combat rules on the app's schedule. Both ends declare the same snapshot fields; the
 * server then adds two systems in Update, which arm and hold tanks before they drive, aim or fire,
 * and two in PostUpdate, which turn contacts into damage and then run the timers. The client adds
 * a single system that predicts which bullets vanish and leaves health alone.
 */
#include "combat/plugin.h"

#include "combat/combat.h"
#include "combat/replication.h"
#include "engine/app.h"
#include "engine/hierarchy.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "physics/components.h"
#include "replication/registry.h"
#include "tank/plugin.h"
#include "tank/replication.h"
#include "tank/tank_physics.h"
#include "weapons/bullet.h"
#include "weapons/gun.h"
#include "weapons/plugin.h"
#include "weapons/turret.h"

namespace zk {

void CombatPlugin::build(App& app) const {
  register_combat_replication(app.world().init_resource<ReplicationRegistry>());
}

void CombatPlugin::build_client(App& app) const {
  // Prediction starts off. Until `on` is set, the system still reads past each frame's contacts,
  // so switching it on does not act on old ones.
  app.insert_resource(PredictedRules{});
  app.add_system(Stage::post_update, "predict_bullet_contacts", PredictBulletContacts{})
      .in_set(CombatSet::hits)
      .reads<Events<CollisionEvent>, PredictedRules, Bullet, Tank>();
}

void CombatPlugin::build_server(App& app) const {
  if (!rules) return;
  app.add_event<BulletHit>();
  app.add_event<BulletsMet>();
  app.add_event<TankDestroyed>();
  app.add_event<TankRespawned>();
  app.add_system(Stage::update, "arm_new_tanks", arm_new_tanks).in_set(CombatSet::hold).writes<Health>();
  app.add_system(Stage::update, "hold_destroyed_tanks", hold_destroyed_tanks)
      .in_set(CombatSet::hold)
      .after(arm_new_tanks)
      .before(TankSet::drive)
      .before(WeaponSet::aim)
      .before(WeaponSet::fire)
      .reads<Destroyed, Children, Turret>()
      .writes<TankControls, Velocity, AimTarget, GunTrigger>();
  // After the physics' step, whose contacts they are; before the world
  // transforms follow, since a respawn moves a tank.
  app.add_system(Stage::post_update, "resolve_bullet_hits", ResolveBulletHits{})
      .in_set(CombatSet::hits)
      .before(TransformSet::propagate)
      .reads<Events<CollisionEvent>, Bullet, SpawnProtection, PlayerNumber, Transform, Children, Turret>()
      .writes<Health, Destroyed, Collider, Velocity, TankControls, AimTarget, Events<BulletHit>, Events<BulletsMet>,
              Events<TankDestroyed>>();
  // Running after the hits means a tank destroyed this tick starts counting at once: with a dt of
  // 0.02, its 3 s stand at 2.98 when the tick ends. A tank that comes back is also spared this
  // step's contacts, which belong to the place it left.
  app.add_system(Stage::post_update, "count_down_destruction", count_down_destruction)
      .in_set(CombatSet::respawn)
      .after(CombatSet::hits)
      .before(TransformSet::propagate)
      .reads<Time, RespawnPlacement, PlayerNumber>()
      .writes<Destroyed, SpawnProtection, Health, Collider, Transform, Velocity, Events<TankRespawned>>();
}

}  // namespace zk
