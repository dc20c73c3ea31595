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
  // Fails the running test when the client cannot be assembled.
  explicit HeadlessClient(double dt = 1.0 / 64.0);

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
  Entity single_body(bool controllable);
  std::vector<Entity> children(Entity e);
  // The one child of `e` with a sprite and nothing else of a tank part's.
  Entity dark_child(Entity e);
  TankParts parts_of(Entity body);

  App app_;
};

}  // namespace zk::test
