#include "weapons_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace zk {
namespace {

using testing::hold_left;
using testing::WeaponsWorld;

// One gun at the origin (no turret), coloured unless told otherwise.
Entity make_gun(WeaponsWorld& ww, const ShootableGunConfig& cfg, size_t slot = 0, bool coloured = true,
                bool recoil = false) {
  Commands cmd = ww.cmd();
  GunBuilder gb(cmd, 0, 70);
  gb.shootable(cfg, slot).with_particles();
  if (recoil) gb.with_recoil(ShotRecoilConfig::make(0.08f, 10.0f), 0, 70);
  if (coloured) gb.with_accent_graphics(ImageHandle{}, EntityColor::hue_shift(0, 20));
  Entity g = gb.build();
  ww.apply();
  return g;
}

// The frames (1-based) on which a SpawnBulletEvent was sent.
struct ShotLog {
  EventReader<SpawnBulletEvent> reader;
  std::vector<int> frames;
  void check(World& w, int frame) {
    for (const auto& ev : reader.read(w)) {
      (void)ev;
      frames.push_back(frame);
    }
  }
};

std::vector<int> fire_for(WeaponsWorld& ww, int frames) {
  ShotLog log;
  for (int f = 1; f <= frames; ++f) {
    ww.run(1);
    log.check(ww.w(), f);
  }
  return log.frames;
}

TEST(Guns, HoldFiresOnTheFirstFrameWithTheCooldownAccumulatedWithoutSurplus) {
  WeaponsWorld ww;
  make_gun(ww, hold_left(0.1f));
  ww.mouse().press(MouseButton::left);
  // 0.1 s is six frames of 1/60 s; the surplus of a frame is not carried.
  EXPECT_EQ(fire_for(ww, 24), (std::vector<int>{6, 12, 18, 24}));
}

TEST(Guns, ANewGunWaitsOneCooldownAtAnyFrameRate) {
  for (double dt : {1.0 / 30.0, 1.0 / 144.0}) {
    WeaponsWorld ww(dt);
    make_gun(ww, hold_left(0.1f));
    ww.mouse().press(MouseButton::left);
    auto shots = fire_for(ww, 20);
    ASSERT_FALSE(shots.empty());
    EXPECT_GE(double(shots[0]) * dt, 0.1 - 1e-9) << "dt " << dt;
    EXPECT_LT(double(shots[0] - 1) * dt, 0.1) << "dt " << dt;
  }
}

TEST(Guns, ClickFiresOncePerPressAndOnlyWhenReady) {
  WeaponsWorld ww;
  auto cfg = hold_left(0.1f);
  cfg.fire_mode = FireMode{FireMode::Click{MouseButton::left}};
  make_gun(ww, cfg);
  ShotLog log;
  auto frame = [&, f = 0](bool press) mutable {
    if (press) ww.mouse().press(MouseButton::left);
    ww.run(1);
    log.check(ww.w(), ++f);
    ww.mouse().release(MouseButton::left);
  };
  frame(true);  // 1: not ready yet
  for (int i = 0; i < 8; ++i) frame(false);
  frame(true);  // 10: ready: fires
  frame(true);  // 11: pressed again, but cooling down
  for (int i = 0; i < 8; ++i) frame(false);
  ww.mouse().press(MouseButton::left);  // 21: held, not a new press after this one
  ww.run(1);
  log.check(ww.w(), 21);
  ww.run(10);
  log.check(ww.w(), 31);
  EXPECT_EQ(log.frames, (std::vector<int>{10, 21}));
}

TEST(Guns, AmmoFallsPerShotAndReturnsPerReloadPeriodUpToTheMaximum) {
  WeaponsWorld ww;
  auto cfg = hold_left(0.1f);
  cfg.max_ammo = 3;
  Entity g = make_gun(ww, cfg);
  ww.mouse().press(MouseButton::left);
  auto shots = fire_for(ww, 60);
  // Three shots drain it; from then on it fires only as ammo comes back (one per 0.18 s).
  ASSERT_GE(shots.size(), 4u);
  EXPECT_EQ((std::vector<int>(shots.begin(), shots.begin() + 3)), (std::vector<int>{6, 12, 18}));
  for (size_t i = 3; i < shots.size(); ++i) EXPECT_GE(shots[i] - shots[i - 1], 6);
  EXPECT_LE(shots.size(), 3u + 5u) << "one second holds five reload periods";
  ww.mouse().release(MouseButton::left);
  ww.run(120);
  EXPECT_EQ(ww.w().component<ShootableGun>(g).ammo, 3u) << "capped at max_ammo";
}

TEST(Guns, AtMostOneUnitOfAmmoPerFrame) {
  WeaponsWorld ww(1.0);  // one frame spans five reload periods
  auto cfg = hold_left(5.0f);
  Entity g = make_gun(ww, cfg);
  ww.w().component<ShootableGun>(g).ammo = 10;
  ww.run(1);
  EXPECT_EQ(ww.w().component<ShootableGun>(g).ammo, 11u);
}

TEST(Guns, TwoSlotsAlternateAndBothSpendAmmo) {
  WeaponsWorld ww;
  auto cfg = hold_left(0.15f, 2);
  Entity a = make_gun(ww, cfg, 0);
  Entity b = make_gun(ww, cfg, 1);
  ww.w().component<Transform>(b).translation.x = 50;
  ww.mouse().press(MouseButton::left);
  EventReader<SpawnBulletEvent> reader;
  std::vector<float> shooters;
  for (int f = 0; f < 9 * 4; ++f) {
    ww.run(1);
    for (const auto& ev : reader.read(ww.w())) shooters.push_back(ev.position.x);
  }
  EXPECT_EQ(shooters, (std::vector<float>{0, 50, 0, 50}));
  EXPECT_EQ(ww.w().component<ShootableGun>(a).ammo, 50u - 4u + 3u) << "three reload periods passed";
  EXPECT_EQ(ww.w().component<ShootableGun>(b).ammo, ww.w().component<ShootableGun>(a).ammo);
}

TEST(Guns, AGunWithoutEntityColorNeverFires) {
  WeaponsWorld ww;
  Entity g = make_gun(ww, hold_left(), 0, /*coloured=*/false);
  ww.mouse().press(MouseButton::left);
  EXPECT_TRUE(fire_for(ww, 60).empty());
  EXPECT_EQ(ww.w().component<ShootableGun>(g).cooldown.elapsed_ns(), 0) << "its timers stand still";
}

TEST(Guns, EachShotOpensTheMuzzleSmokeForOneFrame) {
  WeaponsWorld ww;
  make_gun(ww, hold_left());
  ww.mouse().press(MouseButton::left);
  ww.run(6);  // the shot frame: burst_frames becomes 1
  size_t before = ww.w().view<Particle>().count();
  ww.run(1);  // smoke emitted
  EXPECT_EQ(ww.w().view<Particle>().count() - before, 20u);
}

TEST(Recoil, KicksBackByDistanceAndSnapsToRest) {
  WeaponsWorld ww;
  Entity g = make_gun(ww, hold_left(1.0f), 0, true, /*recoil=*/true);
  ww.w().component<Transform>(g).translation = {5, 5, 2};  // the first update places it at rest
  ww.run(1);
  EXPECT_EQ(glm::vec2(ww.w().component<Transform>(g).translation), glm::vec2(0, 70));
  ww.mouse().press(MouseButton::left);
  ww.run(59);  // frame 60 fires: one second of cooldown since the gun was built
  // Fired this frame: update_recoil advanced the fresh timer by one frame.
  const float dt = 1.0f / 60.0f;
  ww.mouse().release(MouseButton::left);
  float elapsed = dt;
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(ww.w().component<Transform>(g).translation.y, 70.0f - 10.0f * (1.0f - elapsed / 0.08f), 1e-3f);
    ww.run(1);
    elapsed += dt;
  }
  // The timer finished on the fifth advance (0.083 s); the frame after snaps to rest.
  ww.run(1);
  EXPECT_EQ(glm::vec2(ww.w().component<Transform>(g).translation), glm::vec2(0, 70));
}

}  // namespace
}  // namespace zk
