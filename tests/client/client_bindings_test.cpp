// What the real start-up binds, checked through the client assembled headless: which
// button fires which gun, cooldowns and turns, gun places and anchors, recoil, hue
// speeds and first tints, the world z of every layer (and so the drawn order), the
// camera target, and where drift dust appears.
#include "support/headless/headless_client.h"

#include "camera/camera.h"
#include "colors/entity_color.h"
#include "particles/particles.h"
#include "render/detail/sprite_batch.h"
#include "weapons/bullet.h"

#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace zk {
namespace {

using test::HeadlessClient;
using test::TankParts;

constexpr double dt = 1.0 / 64.0;  // exact in binary: cooldowns round up to whole frames predictably
constexpr float canvas = 204.8f;

float hue_speed(const EntityColor& c) { return std::get<EntityColor::HueShift>(c.kind).speed; }
float hue(const EntityColor& c) { return std::get<EntityColor::HueShift>(c.kind).hue; }

// One shot seen by the test: the frame and the gun that fired it.
struct Shot {
  int frame;
  Entity gun;
};

// Holds `held` for `frames` frames and returns every shot, attributed to the gun whose
// world position (as update_guns saw it) the bullet request starts from.
std::vector<Shot> hold(HeadlessClient& c, std::vector<MouseButton> held, int frames) {
  std::vector<Entity> guns;
  for (TankParts t : {c.assault(), c.heavy()}) guns.insert(guns.end(), t.guns.begin(), t.guns.end());
  EventReader<SpawnBulletEvent> reader;
  reader.clear(c.world().resource<Events<SpawnBulletEvent>>());
  std::vector<Shot> shots;
  for (MouseButton b : held) c.buttons().press(b);
  for (int f = 0; f < frames; ++f) {
    std::unordered_map<Entity, glm::vec2> at;
    for (Entity g : guns) at[g] = glm::vec2(c.world().component<GlobalTransform>(g).translation());
    c.update();
    for (const SpawnBulletEvent& e : reader.read(c.world())) {
      Entity nearest = null_entity;
      float best = 1e9f;
      for (auto [g, p] : at)
        if (glm::distance(p, e.position) < best) best = glm::distance(p, e.position), nearest = g;
      EXPECT_LT(best, 1e-3f) << "a bullet request from no gun's position";
      shots.push_back({f, nearest});
    }
  }
  for (MouseButton b : held) c.buttons().release(b);
  c.update();
  return shots;
}

TEST(ClientBindings, EachButtonFiresItsOwnGunsAtTheirCooldownAndTheHeavyPairTakesTurns) {
  struct Case {
    const char* name;
    std::vector<MouseButton> held;
    bool assault_fires, heavy_fires;
  } cases[] = {
      {"nothing held", {}, false, false},
      {"left", {MouseButton::left}, true, false},
      {"right", {MouseButton::right}, false, true},
      {"both", {MouseButton::left, MouseButton::right}, true, true},
      {"middle", {MouseButton::middle}, false, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    HeadlessClient c(dt);
    c.update();
    const TankParts a = c.assault(), h = c.heavy();
    ASSERT_EQ(a.guns.size(), 1u);
    ASSERT_EQ(h.guns.size(), 2u);
    const std::vector<Shot> shots = hold(c, tc.held, 128);  // two seconds
    std::unordered_map<Entity, std::vector<int>> frames_of;
    std::vector<Entity> heavy_order;
    for (const Shot& s : shots) {
      frames_of[s.gun].push_back(s.frame);
      if (s.gun != a.guns[0]) heavy_order.push_back(s.gun);
    }
    EXPECT_EQ(frames_of.count(a.guns[0]) > 0, tc.assault_fires);
    EXPECT_EQ(frames_of.count(h.guns[0]) > 0, tc.heavy_fires);
    EXPECT_EQ(frames_of.count(h.guns[1]) > 0, tc.heavy_fires);

    // Period: the gun's cooldown rounded up to whole frames (0.1 s and 0.15 s at 1/64 s).
    auto period_frames = [](float cooldown) { return int(std::ceil(double(cooldown) / dt - 1e-6)); };
    if (tc.assault_fires) {
      const auto& f = frames_of[a.guns[0]];
      const float cooldown = c.world().component<ShootableGun>(a.guns[0]).config.cooldown;
      EXPECT_FLOAT_EQ(cooldown, 0.1f);
      for (size_t i = 1; i < f.size(); ++i) EXPECT_EQ(f[i] - f[i - 1], period_frames(cooldown)) << "shot " << i;
    }
    if (tc.heavy_fires) {
      const float cooldown = c.world().component<ShootableGun>(h.guns[0]).config.cooldown;
      EXPECT_FLOAT_EQ(cooldown, 0.15f);
      // Right gun (slot 0) first, then the left one, in turn, one cooldown apart.
      ASSERT_GE(heavy_order.size(), 4u);
      for (size_t i = 0; i < heavy_order.size(); ++i) EXPECT_EQ(heavy_order[i], h.guns[i % 2]) << "heavy shot " << i;
      std::vector<int> all;
      for (const Shot& s : shots)
        if (s.gun != a.guns[0]) all.push_back(s.frame);
      for (size_t i = 1; i < all.size(); ++i)
        EXPECT_EQ(all[i] - all[i - 1], period_frames(cooldown)) << "heavy shot " << i;
    }
  }
}

TEST(ClientBindings, GunsSitWhereTheAssemblyPutsThemAnchoredOnTheTurretPivot) {
  struct Case {
    const char* name;
    glm::vec2 rest;
    float recoil_distance, recoil_duration, hue_speed;
    MouseButton button;
  } cases[] = {
      {"assault gun", {0, 70}, 10.0f, 0.08f, 20.0f, MouseButton::left},
      {"heavy right gun", {20, 40}, 15.0f, 0.15f, 10.0f, MouseButton::right},
      {"heavy left gun", {-20, 40}, 15.0f, 0.15f, 10.0f, MouseButton::right},
  };
  HeadlessClient c(dt);
  c.update();
  const TankParts a = c.assault(), h = c.heavy();
  const std::array<Entity, 3> guns{a.guns.at(0), h.guns.at(0), h.guns.at(1)};
  const std::array<Entity, 3> darks{a.gun_darks.at(0), h.gun_darks.at(0), h.gun_darks.at(1)};
  for (size_t i = 0; i < guns.size(); ++i) {
    const Case& tc = cases[i];
    SCOPED_TRACE(tc.name);
    World& w = c.world();
    EXPECT_EQ(w.component<Transform>(guns[i]).translation, glm::vec3(tc.rest, 2.0f));
    const glm::vec2 anchor = tc.rest / canvas;
    for (Entity e : {guns[i], darks[i]}) {
      const Sprite& s = w.component<Sprite>(e);
      EXPECT_FLOAT_EQ(s.anchor.x, anchor.x);
      EXPECT_FLOAT_EQ(s.anchor.y, anchor.y);
      EXPECT_EQ(s.custom_size, glm::vec2(canvas));
    }
    const ShotRecoil& r = w.component<ShotRecoil>(guns[i]);
    EXPECT_FLOAT_EQ(r.config.distance, tc.recoil_distance);
    EXPECT_FLOAT_EQ(r.config.duration, tc.recoil_duration);
    EXPECT_EQ(r.rest, tc.rest);
    EXPECT_FLOAT_EQ(hue_speed(w.component<EntityColor>(guns[i])), tc.hue_speed);
    EXPECT_EQ(w.component<ShootableGun>(guns[i]).config.max_ammo, 50u);
    EXPECT_FLOAT_EQ(w.component<ShootableGun>(guns[i]).config.reload, 0.18f);
    const auto* hold_mode = std::get_if<FireMode::Hold>(&w.component<ShootableGun>(guns[i]).config.fire_mode.kind);
    ASSERT_TRUE(hold_mode);
    EXPECT_EQ(hold_mode->button, tc.button);
  }

  // A shot kicks the gun back along the turret's −y by the recoil distance and it
  // returns within the recoil duration: watch the assault gun over one shot.
  c.buttons().press(MouseButton::left);
  float lowest = 1e9f;
  int frames_back = -1;
  for (int f = 0; f < 40; ++f) {
    c.update();
    if (f == 10) c.buttons().release(MouseButton::left);
    const float y = c.world().component<Transform>(guns[0]).translation.y;
    lowest = std::min(lowest, y);
    if (lowest < 70.0f && frames_back < 0 && y == 70.0f) frames_back = f;
  }
  // The first recoil frame has already run one frame of recovery.
  EXPECT_NEAR(lowest, 70.0f - 10.0f * (1.0f - float(dt) / 0.08f), 1e-3f);
  EXPECT_GT(frames_back, 0) << "the gun came back to rest";
}

TEST(ClientBindings, HueSpeedsTwentyForTheAssaultTenForTheHeavyAndTheFirstTintIsHueZero) {
  HeadlessClient c(dt);
  c.run_startup_only();
  World& w = c.world();
  const TankParts a = c.assault(), h = c.heavy();
  struct Case {
    const char* name;
    Entity accent;
    float speed;
  } cases[] = {
      {"assault body", a.body, 20.0f},          {"assault gun", a.guns.at(0), 20.0f},    {"heavy body", h.body, 10.0f},
      {"heavy right gun", h.guns.at(0), 10.0f}, {"heavy left gun", h.guns.at(1), 10.0f},
  };
  // HSL(0, 1, 0.6): what the builders write before any colour system has run.
  const Color first_tint{1.0f, 0.2f, 0.2f, 1.0f};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const EntityColor& colour = w.component<EntityColor>(tc.accent);
    EXPECT_FLOAT_EQ(hue_speed(colour), tc.speed);
    EXPECT_FLOAT_EQ(hue(colour), 0.0f);
    const Color tint = w.component<Sprite>(tc.accent).color;
    EXPECT_NEAR(tint.r, first_tint.r, 1e-5f);
    EXPECT_NEAR(tint.g, first_tint.g, 1e-5f);
    EXPECT_NEAR(tint.b, first_tint.b, 1e-5f);
    EXPECT_EQ(tint.a, first_tint.a);
  }
  // Dark layers are untinted and carry no colour of their own.
  for (Entity dark :
       {a.body_dark, a.gun_darks.at(0), h.body_dark, h.turret_dark, h.gun_darks.at(0), h.gun_darks.at(1)}) {
    EXPECT_EQ(w.component<Sprite>(dark).color, Color::white);
    EXPECT_FALSE(w.has<EntityColor>(dark));
  }
  // A full run for one second: hues have moved by their speeds.
  HeadlessClient running(dt);
  running.update(64);
  EXPECT_NEAR(hue(running.world().component<EntityColor>(running.assault().body)), 20.0f, 0.01f);
  EXPECT_NEAR(hue(running.world().component<EntityColor>(running.heavy().body)), 10.0f, 0.01f);
}

TEST(ClientBindings, EveryLayerSitsAtItsWorldZAndATurretDrawsAboveItsBody) {
  HeadlessClient c(dt);
  c.update();
  World& w = c.world();
  const TankParts a = c.assault(), h = c.heavy();
  struct Case {
    const char* name;
    Entity e;
    float z;
  } cases[] = {
      {"assault body", a.body, 1.0f},
      {"assault body dark", a.body_dark, 2.0f},
      {"assault turret", a.turret, 3.0f},
      {"assault gun dark", a.gun_darks.at(0), 4.0f},
      {"assault gun", a.guns.at(0), 5.0f},
      {"heavy body", h.body, 1.0f},
      {"heavy body dark", h.body_dark, 2.0f},
      {"heavy turret", h.turret, 3.0f},
      {"heavy turret dark", h.turret_dark, 2.5f},
      {"heavy right gun dark", h.gun_darks.at(0), 4.0f},
      {"heavy right gun", h.guns.at(0), 5.0f},
      {"heavy left gun dark", h.gun_darks.at(1), 4.0f},
      {"heavy left gun", h.guns.at(1), 5.0f},
  };
  for (const Case& tc : cases) {
    ASSERT_NE(tc.e, null_entity) << tc.name;
    EXPECT_FLOAT_EQ(w.component<GlobalTransform>(tc.e).translation().z, tc.z) << tc.name;
  }
  EXPECT_EQ(a.turret_dark, null_entity) << "the assault turret has no sprite of its own";

  // The drawn order, through the renderer's own batching once every image has loaded:
  // no quad of either body comes after the heavy turret's.
  w.resource<AssetServer>().wait_all();
  c.update();
  SpriteBatcher batcher;
  const SpriteBatch& batch = batcher.build(w, {1280.0f, 720.0f});
  const ImageHandle body_dark = w.component<Sprite>(h.body_dark).texture;
  const ImageHandle body_accent = w.component<Sprite>(h.body).texture;
  const ImageHandle turret_dark = w.component<Sprite>(h.turret_dark).texture;
  std::optional<uint32_t> turret_at;
  uint32_t last_body_end = 0;
  for (const SpriteRun& run : batch.runs) {
    if (run.texture == turret_dark) turret_at = run.first_quad;
    if (run.texture == body_dark || run.texture == body_accent) last_body_end = run.first_quad + run.quad_count;
  }
  ASSERT_TRUE(turret_at) << "the heavy turret is drawn";
  EXPECT_GE(*turret_at, last_body_end) << "a body layer is drawn over the heavy turret";
}

TEST(ClientBindings, OnlyTheAssaultBodyDrivesAndCarriesTheCameraTarget) {
  HeadlessClient c(dt);
  c.update();
  World& w = c.world();
  std::vector<Entity> targets;
  w.view<const FollowCameraTarget>().each([&](Entity e, const FollowCameraTarget& t) {
    targets.push_back(e);
    EXPECT_EQ(t.priority, 0);
  });
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0], c.assault().body);
  EXPECT_FALSE(w.has<Controllable>(c.heavy().body));
  EXPECT_TRUE(w.has<Controllable>(c.assault().turret));
  EXPECT_TRUE(w.has<Controllable>(c.heavy().turret));
}

// Where drift dust appears: 7 specks in each 8 × 40 area at (±32, −20) of the body's
// own frame, so the areas turn with the body.
TEST(ClientBindings, DriftDustAppearsUnderBothTracksInTheBodysFrame) {
  struct Case {
    const char* name;
    int turn_frames;  // frames of A held before the dust
  } cases[] = {{"heading up", 0}, {"after turning left", 40}, {"after turning further", 90}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    HeadlessClient c(dt);
    bool force_drift = false;
    // Fault injection: the assault tank drifts whenever the test says so.
    c.app()
        .add_system(Stage::update, "test_force_drift",
                    [&](World& w) {
                      if (!force_drift) return;
                      w.view<TankPhysics, const Controllable>().each(
                          [](TankPhysics& p, const Controllable&) { p.drifting = true; });
                    })
        .after("drive_tanks")
        .before("drift_particles")
        .before("spawn_particles");
    c.update(30);
    c.keys().press(KeyCode::a);
    c.update(tc.turn_frames);
    c.keys().release(KeyCode::a);
    c.update(20);  // the turn stops; nothing drifts yet

    World& w = c.world();
    const Entity body = c.assault().body;
    std::unordered_set<Entity> before;
    w.view<const Particle>().each([&](Entity e, const Particle&) { before.insert(e); });
    const glm::mat4 frame = w.component<GlobalTransform>(body).matrix;  // what the emitter reads
    force_drift = true;
    c.update();
    force_drift = false;

    const glm::mat4 to_body = glm::inverse(frame);
    int right = 0, left = 0, stray = 0;
    w.view<const Particle, const Transform>().each([&](Entity e, const Particle&, const Transform& t) {
      if (before.count(e)) return;
      const glm::vec2 p = glm::vec2(to_body * glm::vec4(t.translation.x, t.translation.y, 0.0f, 1.0f));
      auto inside = [&](float cx) { return std::abs(p.x - cx) <= 4.001f && std::abs(p.y + 20.0f) <= 20.001f; };
      if (inside(32.0f)) ++right;
      else if (inside(-32.0f)) ++left;
      else ++stray;
      EXPECT_EQ(t.translation.z, 0.0f);
    });
    EXPECT_EQ(right, 7);
    EXPECT_EQ(left, 7);
    EXPECT_EQ(stray, 0);
    if (tc.turn_frames > 0) {
      const float turned = GlobalTransform{frame}.rotation_z();
      EXPECT_GT(std::abs(turned), 0.2f) << "the body should have turned before the dust";
    }
  }
}

}  // namespace
}  // namespace zk
