// The real client assembled headless, as main() assembles it but without window,
// renderer or GUI, at a fixed frame time; and the entities of its two tanks as the
// start-up built them.
#pragma once

#include "assets/sprite.h"
#include "client/client_app.h"
#include "engine/engine.h"
#include "engine/hierarchy.h"
#include "tank/tank_physics.h"
#include "weapons/gun.h"
#include "weapons/turret.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace zk::test {

// One tank's entity tree: body (+ dark layer), turret (+ dark layer), guns (+ dark layers).
struct TankParts {
  Entity body = null_entity;
  Entity body_dark = null_entity;
  Entity turret = null_entity;
  Entity turret_dark = null_entity;  // the heavy turret only
  std::vector<Entity> guns;          // in the order they were attached
  std::vector<Entity> gun_darks;     // one per gun, same order
};

class HeadlessClient {
 public:
  explicit HeadlessClient(double dt = 1.0 / 64.0) {
    ClientOptions options;
    options.headless = true;
    // The updater asks loopback, where nothing answers: no test resolves a real host.
    UpdaterSettings updater = default_updater_settings();
    updater.base_url = "https://127.0.0.1:9";
    updater.install_dir = std::filesystem::temp_directory_path() / "zarnok-headless-client-never-installed";
    options.updater = updater;
    const Result<void> assembled = assemble_client(app_, options);
    EXPECT_TRUE(assembled) << assembled.error().message;
    app_.set_manual_delta(dt);
  }

  App& app() { return app_; }
  World& world() { return app_.world(); }
  void update(int frames = 1) {
    for (int i = 0; i < frames; ++i) app_.update();
  }
  // Only the start-up stage: what the builders made, before any frame system ran.
  // Not followed by update(), which would run the start-up again.
  void run_startup_only() { app_.schedule().run_stage(Stage::startup, app_.world()); }

  ButtonInput<KeyCode>& keys() { return world().resource<ButtonInput<KeyCode>>(); }
  ButtonInput<MouseButton>& buttons() { return world().resource<ButtonInput<MouseButton>>(); }

  TankParts assault() { return parts_of(single_body(true)); }
  TankParts heavy() { return parts_of(single_body(false)); }

 private:
  Entity single_body(bool controllable) {
    std::vector<Entity> found;
    world().view<const Tank>().each([&](Entity e, const Tank&) {
      if (world().has<Controllable>(e) == controllable) found.push_back(e);
    });
    EXPECT_EQ(found.size(), 1u) << (controllable ? "assault" : "heavy") << " bodies";
    return found.empty() ? null_entity : found.front();
  }
  std::vector<Entity> children(Entity e) {
    const Children* c = world().get<Children>(e);
    return c ? c->list : std::vector<Entity>{};
  }
  // The one child of `e` with a sprite and nothing else of a tank part's.
  Entity dark_child(Entity e) {
    for (Entity c : children(e))
      if (world().has<Sprite>(c) && !world().has<Turret>(c) && !world().has<ShootableGun>(c)) return c;
    return null_entity;
  }
  TankParts parts_of(Entity body) {
    TankParts p;
    p.body = body;
    if (body == null_entity) return p;
    p.body_dark = dark_child(body);
    for (Entity c : children(body))
      if (world().has<Turret>(c)) p.turret = c;
    if (p.turret == null_entity) return p;
    p.turret_dark = dark_child(p.turret);
    for (Entity c : children(p.turret))
      if (world().has<ShootableGun>(c)) {
        p.guns.push_back(c);
        p.gun_darks.push_back(dark_child(c));
      }
    return p;
  }

  App app_;
};

}  // namespace zk::test
