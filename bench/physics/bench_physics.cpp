// One headless frame with 1,000 dynamic bodies in a walled arena with a few
// fixed boxes, against the same scene stepped on raw Box2D (the baseline: what
// the ECS sync, write-back and events cost on top of the solver).
//
//   build/<dir>/bench/physics/bench_physics --benchmark_min_time=1
//
// Goals: the plugin's frame within 1.3× of the raw Box2D step; no heap
// allocation in a warm frame (allocs_per_frame ≈ 0).
#include "engine/engine.h"
#include "physics/plugin.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

// Counts heap allocations, to show a warm frame makes none.
namespace {
std::atomic<uint64_t> allocations{0};
}
void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// GCC cannot see that these pair with the operator new above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

struct BodySpec {
  glm::vec2 at;
  glm::vec2 velocity;
};
struct BoxSpec {
  glm::vec2 at;
  glm::vec2 half;
};

constexpr float radius = 10.0f;
constexpr float ppm = 100.0f;
constexpr int warm_frames = 60;

// 1,000 balls on a grid with random velocities, inside four walls, plus the
// game's four arena boxes.
std::vector<BodySpec> bodies(int64_t n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> speed(-300.0f, 300.0f);
  std::vector<BodySpec> out;
  const int side = 32;
  for (int64_t i = 0; i < n; ++i) {
    const float x = -1100.0f + 70.0f * float(i % side);
    const float y = -1100.0f + 70.0f * float(i / side);
    out.push_back({{x, y}, {speed(rng), speed(rng)}});
  }
  return out;
}

const std::vector<BoxSpec> boxes = {
    {{0, 1300}, {1300, 50}}, {{0, -1300}, {1300, 50}}, {{1300, 0}, {50, 1300}},   {{-1300, 0}, {50, 1300}},
    {{400, 400}, {200, 50}}, {{800, 200}, {50, 250}},  {{-400, 300}, {100, 100}}, {{0, -600}, {400, 25}},
};

void BM_PluginFrame(benchmark::State& st) {
  zk::App app;
  app.add_plugin(zk::MinimalPlugins{});
  app.add_plugin(zk::PhysicsPlugin{});
  app.set_manual_delta(1.0 / 60.0);
  zk::World& w = app.world();
  w.resource<zk::PhysicsConfig>().gravity = {0.0f, 0.0f};
  for (const BoxSpec& b : boxes)
    w.spawn(zk::Transform::from_xyz(b.at.x, b.at.y, 0), zk::Collider::cuboid(b.half.x, b.half.y));
  for (const BodySpec& b : bodies(st.range(0))) {
    w.spawn(zk::Transform::from_xyz(b.at.x, b.at.y, 0), zk::RigidBody::dynamic, zk::Collider::ball(radius),
            zk::Velocity{b.velocity, 0.0f}, zk::Restitution{0.5f}, zk::ActiveEvents{}, zk::ReadMassProperties{},
            zk::ExternalForce{});
  }
  for (int i = 0; i < warm_frames; ++i) app.update();
  const uint64_t before = allocations.load();
  for (auto _ : st) app.update();
  st.SetItemsProcessed(st.iterations() * st.range(0));
  st.counters["allocs_per_frame"] = double(allocations.load() - before) / double(st.iterations());
}

void BM_RawBox2dStep(benchmark::State& st) {
  b2World world(b2Vec2(0.0f, 0.0f));
  for (const BoxSpec& b : boxes) {
    b2BodyDef def;
    def.position.Set(b.at.x / ppm, b.at.y / ppm);
    b2PolygonShape shape;
    shape.SetAsBox(b.half.x / ppm, b.half.y / ppm);
    world.CreateBody(&def)->CreateFixture(&shape, 0.0f);
  }
  for (const BodySpec& b : bodies(st.range(0))) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(b.at.x / ppm, b.at.y / ppm);
    def.linearVelocity.Set(b.velocity.x / ppm, b.velocity.y / ppm);
    b2CircleShape shape;
    shape.m_radius = radius / ppm;
    b2FixtureDef fd;
    fd.shape = &shape;
    fd.density = 1.0f;
    fd.restitution = 0.5f;
    fd.friction = 0.5f;
    world.CreateBody(&def)->CreateFixture(&fd);
  }
  for (int i = 0; i < warm_frames; ++i) world.Step(1.0f / 60.0f, 8, 3);
  for (auto _ : st) world.Step(1.0f / 60.0f, 8, 3);
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

}  // namespace

BENCHMARK(BM_PluginFrame)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawBox2dStep)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
