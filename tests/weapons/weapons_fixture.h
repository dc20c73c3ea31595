// A headless app with the weapons feature, physics and particles, stepped at fixed deltas.
#pragma once

#include "assets/assets.h"
#include "assets/sprite.h"
#include "camera/camera.h"
#include "engine/engine.h"
#include "networking/network_plugin.h"
#include "particles/particles.h"
#include "physics/plugin.h"
#include "weapons/bullet.h"
#include "weapons/gun.h"
#include "weapons/plugin.h"
#include "weapons/turret.h"

namespace zk::testing {

// Time moves only through `run`, so a test decides exactly how many frames pass between an input
// and a check.
struct WeaponsWorld {
  App app;

  explicit WeaponsWorld(double dt = 1.0 / 60.0) {
    app.add_plugin(MinimalPlugins{});
    app.insert_resource(AssetServer(AssetServer::default_root()));
    app.insert_resource(WorldMousePos{});
    app.add_plugin(PhysicsPlugin{});
    // The physics plugin is added first so that its configuration is there to change. Without
    // gravity a bullet keeps its launch velocity until it hits something.
    app.world().resource<PhysicsConfig>().gravity = {0, 0};
    // The client's order: particles before weapons.
    app.add_plugin(ParticleEffectsPlugin{});
    app.add_plugin(NetworkPluginBuilder(WeaponsPlugin{}, NetworkEnvironment::client()));
    // Each update advances the clock by this amount, whatever the real time; a test may set
    // another value between frames.
    app.set_manual_delta(dt);
  }
  World& w() { return app.world(); }
  // What is queued here takes effect at `apply` or during a later update, not at once.
  Commands cmd() { return w().commands(); }
  void apply() { w().apply_commands(); }
  void run(int frames) {
    for (int i = 0; i < frames; ++i) app.update();
  }
  ButtonInput<MouseButton>& mouse() { return w().resource<ButtonInput<MouseButton>>(); }
  void set_mouse(float x, float y) { w().resource<WorldMousePos>().position = {x, y}; }
  size_t bullets() { return w().view<Bullet>().count(); }
};

// At 1/60 s per frame the default cooldown is six frames. Guns that alternate share the same
// `slots` count and each take their own slot index.
inline ShootableGunConfig hold_left(float cooldown = 0.1f, size_t slots = 1) {
  return ShootableGunConfig{.cooldown = cooldown,
                            .reload = 0.18f,
                            .max_ammo = 50,
                            .slots = slots,
                            .fire_mode = FireMode{FireMode::Hold{MouseButton::left}}};
}

}  // namespace zk::testing
