/*
 * Builds two tanks through one command buffer, passing each gun's entity to its turret and each
 * turret's entity to its body, so the build order follows from the arguments. Images are loaded
 * through AssetServer, which must already be a resource. Both turrets are marked controllable, but
 * of the bodies only the assault tank's is.
 */
#include "client/spawn_tanks.h"

#include "assets/assets.h"
#include "engine/commands.h"
#include "tank/tank_builder.h"
#include "weapons/gun.h"
#include "weapons/turret.h"

namespace zk {

void spawn_tanks(World& world) {
  auto& assets = world.resource<AssetServer>();
  Commands cmd = world.commands();

  // Assault tank.
  Entity gun_a = GunBuilder(cmd, 0.0f, 70.0f)
                     .shootable(assault_gun_config(), 0)
                     .with_recoil(ShotRecoilConfig::make(0.08f, 10.0f), 0.0f, 70.0f)
                     .with_accent_graphics(assets.load("tank/assault/gun_accent.png"), EntityColor::hue_shift(0, 20))
                     .with_dark_graphics(assets.load("tank/assault/gun_dark.png"))
                     .with_particles()
                     .build();
  Entity assault_turret = TurretBuilder(cmd).controllable().with_gun(gun_a).build();
  TankBuilder(cmd)
      .controllable()
      .with_accent_graphics(assets.load("tank/assault/body_accent.png"), EntityColor::hue_shift(0, 20))
      .with_dark_graphics(assets.load("tank/assault/body_dark.png"))
      .with_physics()
      .with_drift_particles()
      .with_turret(assault_turret);

  // Heavy tank: two guns taking turns.
  auto heavy = [&](float x, size_t slot, const char* accent, const char* dark) {
    // x and 40 are given twice, to the gun and to its recoil; change both together, or the two
    // disagree about the gun's place.
    return GunBuilder(cmd, x, 40.0f)
        .shootable(heavy_gun_config(), slot)
        .with_recoil(ShotRecoilConfig::make(0.15f, 15.0f), x, 40.0f)
        .with_particles()
        .with_accent_graphics(assets.load(accent), EntityColor::hue_shift(0, 10))
        .with_dark_graphics(assets.load(dark))
        .build();
  };
  // Mirrored 20 units either side of the centre, with slots 0 and 1 in the order the turret
  // receives them.
  Entity gun_b = heavy(20.0f, 0, "tank/heavy/gun_1_accent.png", "tank/heavy/gun_1_dark.png");
  Entity gun_c = heavy(-20.0f, 1, "tank/heavy/gun_2_accent.png", "tank/heavy/gun_2_dark.png");
  Entity heavy_turret = TurretBuilder(cmd)
                            .controllable()
                            .with_gun(gun_b)
                            .with_gun(gun_c)
                            .with_dark_graphics(assets.load("tank/heavy/turret_dark.png"))
                            .build();
  // Uses the assault body's images; at 10 degrees per second its hue takes 36 seconds to come
  // round, against 18 at 20.
  TankBuilder(cmd)
      .with_accent_graphics(assets.load("tank/assault/body_accent.png"), EntityColor::hue_shift(0, 10))
      .with_dark_graphics(assets.load("tank/assault/body_dark.png"))
      .with_physics()
      .with_drift_particles()
      .with_turret(heavy_turret);
}

}  // namespace zk
