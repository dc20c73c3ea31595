// Whole headless client frames: every system of the real client plus the physics
// step (no window, renderer or GUI; the renderer's submission is bench_render's).
//
//   build/ci/bench/game/bench_client_frame --benchmark_min_time=1
//
// Scenes: the two tanks at rest; the same with 1,000 extra dynamic bodies; the peak
// in-game load (both guns held for 20 s, both tanks drifting); a stress scene with
// about 20k live particles and 1,000 bullets. Goals: the peak load under 1 ms of CPU
// a frame, the stress scene under 4 ms. Baseline: the bare engine frame (MinimalPlugins).
#include "client/client_app.h"
#include "engine/engine.h"
#include "particles/particles.h"
#include "physics/components.h"
#include "tank/tank_builder.h"
#include "tank/tank_physics.h"
#include "weapons/bullet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace zk;

std::unique_ptr<App> client() {
  auto app = std::make_unique<App>();
  ClientOptions o;
  o.headless = true;
  if (!assemble_client(*app, o)) return nullptr;
  app->set_manual_delta(1.0 / 60.0);
  app->update();
  return app;
}

// Pushes every tank sideways hard enough to drift.
void keep_drifting(World& w) {
  w.view<Tank, Transform, Velocity>().each(
      [](Tank&, Transform& t, Velocity& v) { v.linvel = glm::vec2(t.right()) * 400.0f + glm::vec2(t.up()) * 100.0f; });
}

void BM_BareEngineFrame(benchmark::State& st) {
  App app;
  app.add_plugin(MinimalPlugins{});
  app.set_manual_delta(1.0 / 60.0);
  for (auto _ : st) app.update();
}

void BM_TwoTanks(benchmark::State& st) {
  auto app = client();
  if (!app) return st.SkipWithError("client could not start");
  for (auto _ : st) app->update();
}

void BM_TwoTanksAnd1000Bodies(benchmark::State& st) {
  auto app = client();
  if (!app) return st.SkipWithError("client could not start");
  World& w = app->world();
  for (int i = 0; i < 1000; ++i) {
    Transform t = Transform::from_xyz(-700.0f + float(i % 40) * 35.0f, -150.0f + float(i / 40) * 35.0f, 0.0f);
    w.spawn(t, GlobalTransform::from(t), RigidBody::dynamic, Collider::ball(10.0f),
            Velocity{{float(i % 7) - 3.0f, 0.0f}, 0.0f});
  }
  for (auto _ : st) app->update();
}

void BM_PeakInGameLoad(benchmark::State& st) {
  auto app = client();
  if (!app) return st.SkipWithError("client could not start");
  World& w = app->world();
  auto& mouse = w.resource<ButtonInput<MouseButton>>();
  mouse.press(MouseButton::left);
  mouse.press(MouseButton::right);
  for (int i = 0; i < 20 * 60; ++i) {  // 20 s of firing and drifting before measuring
    keep_drifting(w);
    app->update();
  }
  st.counters["bullets"] = double(w.view<Bullet>().count());
  st.counters["particles"] = double(w.view<Particle>().count());
  for (auto _ : st) {
    keep_drifting(w);
    app->update();
  }
}

void BM_StressScene(benchmark::State& st) {
  auto app = client();
  if (!app) return st.SkipWithError("client could not start");
  World& w = app->world();
  // 20 emitters of 20 particles a frame living about 0.85 s: about 20k live particles.
  ParticleSpawnerConfig cfg = drift_particle_configs()[0];
  cfg.count = 20;
  cfg.particle.lifetime = TemplateValue<float>::Range{0.8f, 0.9f};
  for (int i = 0; i < 20; ++i) {
    Transform t = Transform::from_xyz(float(i) * 40.0f - 400.0f, 700.0f, 0.0f);
    w.spawn(t, GlobalTransform::from(t), ParticleSpawner{{cfg}, 0, true});
  }
  for (int i = 0; i < 1000; ++i) {
    float a = float(i) * 0.37f;
    send_event(w, SpawnBulletEvent{
                      {std::cos(a) * 300.0f, std::sin(a) * 300.0f - 1200.0f}, a, EntityColor::hue_shift(float(i), 20)});
  }
  for (int i = 0; i < 60; ++i) app->update();
  st.counters["bullets"] = double(w.view<Bullet>().count());
  st.counters["particles"] = double(w.view<Particle>().count());
  for (auto _ : st) app->update();
}

}  // namespace

BENCHMARK(BM_BareEngineFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoTanks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoTanksAnd1000Bodies)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeakInGameLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StressScene)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
