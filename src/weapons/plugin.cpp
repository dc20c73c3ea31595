#include "weapons/plugin.h"

#include "engine/app.h"
#include "weapons/bullet.h"
#include "weapons/gun.h"
#include "weapons/turret.h"

namespace zk {

void WeaponsPlugin::build(App& app) const {
  app.add_system(Stage::Update, "update_turrets", update_turrets);
  app.add_system(Stage::Update, "update_guns", update_guns);
  app.add_event<SpawnBulletEvent>();
  app.add_system(Stage::Update, "spawn_bullets", SpawnBullets{});
  app.add_system(Stage::Update, "detect_bullet_hits", DetectBulletHits{});
  app.add_system(Stage::Update, "update_bullets", update_bullets);
  app.add_system(Stage::Update, "update_recoil", update_recoil);
}

}  // namespace zk
