/*
 * Assembles the client app in headless mode and finds tank entities in its world for tests.
 * single_body() picks a body, and parts_of() walks down its children to the turret and guns.
 * Absent parts stay null_entity, so a lookup that finds nothing can be passed on.
 */
#include "support/headless/headless_client.h"

namespace zk::test {

HeadlessClient::HeadlessClient(double dt) {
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

// A count other than one records a test failure but does not stop the test: the first match is
// returned, or null_entity if there is none.
Entity HeadlessClient::single_body(bool controllable) {
  std::vector<Entity> found;
  world().view<const Tank>().each([&](Entity e, const Tank&) {
    if (world().has<Controllable>(e) == controllable) found.push_back(e);
  });
  EXPECT_EQ(found.size(), 1u) << (controllable ? "assault" : "heavy") << " bodies";
  return found.empty() ? null_entity : found.front();
}

std::vector<Entity> HeadlessClient::children(Entity e) {
  const Children* c = world().get<Children>(e);
  return c ? c->list : std::vector<Entity>{};
}

// Identified by elimination: the first child with a sprite that is neither a turret nor a gun.
Entity HeadlessClient::dark_child(Entity e) {
  for (Entity c : children(e))
    if (world().has<Sprite>(c) && !world().has<Turret>(c) && !world().has<ShootableGun>(c)) return c;
  return null_entity;
}

TankParts HeadlessClient::parts_of(Entity body) {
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
      // Pushed even when null_entity, so gun_darks[i] always belongs to guns[i].
      p.gun_darks.push_back(dark_child(c));
    }
  return p;
}

}  // namespace zk::test
