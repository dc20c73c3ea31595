// The joined client's own shots follow the game's rules where it is played:
// a bullet that touches a tank or another bullet is gone, as the server's is;
// off a box it bounces. Outside the game (the local arena) every bullet
// bounces, as before.
#include "combat/combat.h"
#include "support/headless/headless_client.h"
#include "weapons/bullet.h"

#include <gtest/gtest.h>

#include <glm/gtc/constants.hpp>

namespace zk {
namespace {

size_t bullets(World& w) {
  size_t n = 0;
  w.view<const Bullet>().each([&](const Bullet&) { ++n; });
  return n;
}

void fire(World& w, glm::vec2 from, float angle) {
  SpawnBulletEvent ev;
  ev.position = from;
  ev.angle = angle;  // 0: up
  w.resource<Events<SpawnBulletEvent>>().send(ev);
}

TEST(PredictedRules, OwnShotsEndAsTheServersDoOnlyWhereTheGameIsPlayed) {
  const float pi = glm::pi<float>();
  struct Case {
    const char* what;
    bool game;
    size_t left;  // bullets flying after a second and a half
  };
  const Case cases[] = {
      {"bullets that meet, in the game", true, 0}, {"bullets that meet, in the local arena", false, 2},
      {"into a tank, in the game", true, 0},       {"into a tank, in the local arena", false, 1},
      {"off a box, in the game", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::HeadlessClient client;
    World& w = client.world();
    client.update(2);
    w.resource<PredictedRules>().on = c.game;
    const std::string what = c.what;
    if (what.starts_with("bullets")) {
      // Head on, in open arena to the left of everything.
      fire(w, {-900.0f, 0.0f}, 0.0f);
      fire(w, {-900.0f, 400.0f}, pi);
    } else if (what.starts_with("into")) {
      const glm::vec2 tank = glm::vec2(w.component<GlobalTransform>(client.heavy().body).translation());
      fire(w, tank + glm::vec2(250.0f, 0.0f), glm::half_pi<float>());
    } else {
      fire(w, {400.0f, 100.0f}, 0.0f);  // up into box 1's bottom edge
    }
    client.update(90);
    EXPECT_EQ(bullets(w), c.left);
  }
}

}  // namespace
}  // namespace zk
