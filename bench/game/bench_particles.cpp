// One headless frame with about 20,000 live particles: spawning, ageing and colouring,
// plus the engine's own per-frame work (time, transform propagation) on those entities.
//
//   build/<dir>/bench/game/bench_particles --benchmark_min_time=2
//
// Baseline: the same per-particle update (timer, three animations, step) as a raw loop
// over a packed std::vector, with no ECS, no commands and no spawning.
// Goals: a full frame under 4 ms (a quarter of a 60 Hz frame) on one core;
// `update_particles` alone on 20,000 particles within 2× the raw loop.
#include "assets/assets.h"
#include "assets/sprite.h"
#include "colors/entity_color.h"
#include "engine/engine.h"
#include "particles/particles.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using zk::AnimationTemplate;
using zk::Color;
using zk::TemplateValue;

constexpr int emitters = 10;
constexpr size_t per_emitter_frame = 40;  // 10 × 40 = 400 new particles a frame
constexpr int life_frames = 50;           // 400 × 50 = 20,000 live
constexpr double dt = 1.0 / 60.0;
constexpr int tinted_sprites = 200;  // tanks, guns and bullets with an EntityColor

// Muzzle smoke with a longer life: every kind of random draw the game uses.
zk::ParticleSpawnerConfig smoke() {
  using V2 = AnimationTemplate<glm::vec2>;
  zk::ParticleSpawnerConfig c;
  c.count = per_emitter_frame;
  c.area = zk::ParticleSpawnArea::Circle{.radius = 1.0f, .offset = {0.0f, 30.0f}};
  c.particle.lifetime = static_cast<float>(life_frames * dt);
  c.particle.size = V2::Linear{TemplateValue<glm::vec2>::Range{{12, 12}, {20, 20}}, glm::vec2(0)};
  c.particle.color = AnimationTemplate<Color>::Linear{Color{0.6f, 0.8f, 1.0f, 0.01f}, Color{1, 1, 1, 0}};
  c.particle.velocity = V2::Windowed{0.0f, 0.6f, TemplateValue<glm::vec2>::Range{{4, 1}, {-4, -1}}, glm::vec2(0)};
  c.particle.circle = true;
  return c;
}

// Warm-up frames by default run until births and deaths balance.
std::unique_ptr<zk::App> make_scene(float lifetime = static_cast<float>(life_frames * dt),
                                    int warm_frames = life_frames + 5) {
  auto app = std::make_unique<zk::App>();
  app->add_plugin(zk::MinimalPlugins{});
  app->add_plugin(zk::ParticleEffectsPlugin{});
  app->add_plugin(zk::EntityColorPlugin{});
  app->insert_resource(zk::AssetServer(zk::AssetServer::default_root()));
  app->set_manual_delta(dt);
  zk::World& w = app->world();
  for (int i = 0; i < emitters; ++i) {
    zk::Transform at = zk::Transform::from_xyz(float(i) * 50.0f, 0.0f, 1.0f).with_rotation_z(float(i));
    zk::ParticleSpawnerConfig config = smoke();
    config.particle.lifetime = lifetime;
    w.spawn(zk::ParticleSpawner{{config}, 0, true}, at, zk::GlobalTransform::from(at));
  }
  for (int i = 0; i < tinted_sprites; ++i)
    w.spawn(zk::Sprite{}, zk::EntityColor::hue_shift(float(i), 20.0f), zk::Transform{});
  for (int i = 0; i < warm_frames; ++i) app->update();
  return app;
}

void BM_ParticleFrame(benchmark::State& st) {
  zk::seed_thread_rng(1);
  auto app = make_scene();
  for (auto _ : st) {
    app->update();
    benchmark::ClobberMemory();
  }
  size_t live = app->world().view<const zk::Particle>().count();
  st.counters["live_particles"] = double(live);
  st.SetItemsProcessed(st.iterations() * int64_t(live));
}

// The ageing system alone, on 20,000 particles that outlive the run, beside the
// game's other sprites and transforms: the like-for-like row for the raw loop.
void BM_UpdateParticles(benchmark::State& st) {
  zk::seed_thread_rng(1);
  // Spawns land at the end of each frame: 50 frames leave 50 × 400 = 20,000.
  auto app = make_scene(1e6f, life_frames);
  zk::World& w = app->world();
  size_t live = w.view<const zk::Particle>().count();
  for (auto _ : st) {
    zk::update_particles(w);
    benchmark::ClobberMemory();
  }
  st.counters["live_particles"] = double(live);
  st.SetItemsProcessed(st.iterations() * int64_t(live));
}

struct RawParticle {
  zk::Particle p;
  zk::Sprite sprite;
  glm::vec2 position;
};

void BM_RawParticleUpdate(benchmark::State& st) {
  zk::seed_thread_rng(1);
  zk::ParticleSpawnerConfig c = smoke();
  std::vector<RawParticle> particles;
  for (int i = 0; i < emitters * int(per_emitter_frame) * life_frames; ++i) {
    zk::Particle p{zk::Timer(1e6f, zk::TimerMode::once), c.particle.size.instantiate(), c.particle.color.instantiate(),
                   c.particle.velocity.instantiate()};
    particles.push_back({p, zk::Sprite{}, glm::vec2(0)});
  }
  const int64_t dt_ns = zk::seconds_to_ns(float(dt));
  for (auto _ : st) {
    for (auto& r : particles) {
      r.p.lifetime.tick_ns(dt_ns);
      float t = r.p.lifetime.elapsed_secs() / r.p.lifetime.duration_secs();
      r.sprite.color = r.p.color.lerp(t);
      r.sprite.custom_size = r.p.size.lerp(t);
      r.position += r.p.velocity.lerp(t);
    }
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * int64_t(particles.size()));
}

}  // namespace

BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateParticles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawParticleUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
