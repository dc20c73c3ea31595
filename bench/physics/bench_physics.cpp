// One headless frame with 1,000 dynamic bodies in a walled arena with a few
// fixed boxes, against the same scene stepped on raw Box2D (the baseline: what
// the ECS sync, write-back and transform propagation cost on top of the solver).
//
//   build/<dir>/bench/physics/bench_physics --benchmark_repetitions=5
//
// The baseline simulates exactly what the plugin does: the same shapes, bodies
// made in the same order, friction and restitution averaged in PreSolve, and
// touch begin/end collected for the balls. It checks first that its balls end
// up where the plugin's do after the warm-up, so both rows time the same work.
//
// Goals: the plugin's frame within 1.1× of the raw Box2D step; no heap
// allocation in a warm frame (allocs_per_frame ≈ 0).
#include "engine/engine.h"
#include "physics/plugin.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <glm/vec3.hpp>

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

// The game's way: entities with components, the plugin in an app.
struct PluginScene {
  zk::App app;
  std::vector<zk::Entity> balls;

  explicit PluginScene(int64_t n) {
    app.add_plugin(zk::MinimalPlugins{});
    app.add_plugin(zk::PhysicsPlugin{});
    app.set_manual_delta(1.0 / 60.0);
    zk::World& w = app.world();
    w.resource<zk::PhysicsConfig>().gravity = {0.0f, 0.0f};
    for (const BoxSpec& b : boxes)
      w.spawn(zk::Transform::from_xyz(b.at.x, b.at.y, 0), zk::Collider::cuboid(b.half.x, b.half.y));
    for (const BodySpec& b : bodies(n)) {
      balls.push_back(w.spawn(zk::Transform::from_xyz(b.at.x, b.at.y, 0), zk::RigidBody::dynamic,
                              zk::Collider::ball(radius), zk::Velocity{b.velocity, 0.0f}, zk::Restitution{0.5f},
                              zk::ActiveEvents{}, zk::ReadMassProperties{}, zk::ExternalForce{}));
    }
  }
};

// What a Box2D program needs for the same game: contacts that average friction
// and restitution (Box2D's own mix is geometric mean and max), and the balls'
// touches as they begin and end. Fixture user data 1 marks a fixture whose
// touches are reported.
class RawListener final : public b2ContactListener {
 public:
  struct Touch {
    b2Body* a;
    b2Body* b;
    bool began;
  };
  std::vector<Touch> touches;

  RawListener() { touches.reserve(256); }
  void BeginContact(b2Contact* c) override { record(c, true); }
  void EndContact(b2Contact* c) override { record(c, false); }
  void PreSolve(b2Contact* c, const b2Manifold*) override {
    const b2Fixture* fa = c->GetFixtureA();
    const b2Fixture* fb = c->GetFixtureB();
    c->SetFriction((fa->GetFriction() + fb->GetFriction()) * 0.5f);
    c->SetRestitution((fa->GetRestitution() + fb->GetRestitution()) * 0.5f);
  }

 private:
  void record(b2Contact* c, bool began) {
    b2Fixture* fa = c->GetFixtureA();
    b2Fixture* fb = c->GetFixtureB();
    if (fa->GetUserData().pointer || fb->GetUserData().pointer)
      touches.push_back({fa->GetBody(), fb->GetBody(), began});
  }
};

// The same scene on Box2D, made in the plugin's order (bodies of rigid bodies,
// then each collider's body and fixtures in spawn order), which Box2D's results
// depend on. Boxes are shrunk by Box2D's polygon skin so their surface is the
// collider's outline, as the plugin does.
struct RawScene {
  RawListener listener;
  b2World world{b2Vec2(0.0f, 0.0f)};
  std::vector<b2Body*> balls;

  explicit RawScene(int64_t n) {
    world.SetContactListener(&listener);
    const std::vector<BodySpec> specs = bodies(n);
    for (const BodySpec& b : specs) {
      b2BodyDef def;
      def.type = b2_dynamicBody;
      def.position.Set(b.at.x / ppm, b.at.y / ppm);
      def.linearVelocity.Set(b.velocity.x / ppm, b.velocity.y / ppm);
      balls.push_back(world.CreateBody(&def));
    }
    for (const BoxSpec& b : boxes) {
      b2BodyDef def;
      def.position.Set(b.at.x / ppm, b.at.y / ppm);
      b2PolygonShape shape;
      shape.SetAsBox(b.half.x / ppm - b2_polygonRadius, b.half.y / ppm - b2_polygonRadius);
      b2FixtureDef fd;
      fd.shape = &shape;
      fd.friction = 0.5f;
      fd.restitution = 0.0f;
      world.CreateBody(&def)->CreateFixture(&fd);
    }
    for (b2Body* ball : balls) {
      b2CircleShape shape;
      shape.m_radius = radius / ppm;
      b2FixtureDef fd;
      fd.shape = &shape;
      fd.density = 1.0f;
      fd.restitution = 0.5f;
      fd.friction = 0.5f;
      fd.userData.pointer = 1;
      ball->CreateFixture(&fd);
    }
  }
  void step() {
    listener.touches.clear();
    world.Step(1.0f / 60.0f, 8, 3);
  }
};

void BM_PluginFrame(benchmark::State& st) {
  PluginScene scene(st.range(0));
  for (int i = 0; i < warm_frames; ++i) scene.app.update();
  const uint64_t before = allocations.load();
  for (auto _ : st) scene.app.update();
  st.SetItemsProcessed(st.iterations() * st.range(0));
  st.counters["allocs_per_frame"] = double(allocations.load() - before) / double(st.iterations());
}

// True when after the warm-up every ball sits where the plugin put it, bit for bit.
bool same_simulation(int64_t n) {
  PluginScene plugin(n);
  RawScene raw(n);
  for (int i = 0; i < warm_frames; ++i) {
    plugin.app.update();
    raw.step();
  }
  for (size_t i = 0; i < raw.balls.size(); ++i) {
    const glm::vec3 at = plugin.app.world().get<zk::Transform>(plugin.balls[i])->translation;
    const b2Vec2 p = raw.balls[i]->GetPosition();
    if (at.x != p.x * ppm || at.y != p.y * ppm) return false;
  }
  return true;
}

void BM_RawBox2dStep(benchmark::State& st) {
  if (!same_simulation(st.range(0))) {
    st.SkipWithError("the raw scene's balls end up elsewhere than the plugin's");
    return;
  }
  RawScene scene(st.range(0));
  for (int i = 0; i < warm_frames; ++i) scene.step();
  for (auto _ : st) scene.step();
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

}  // namespace

// The scene changes as it runs (the balls lose speed, gather, touch more), so both
// rows time the same stretch of it: frames 60 to 1,060 of the same simulation.
constexpr int timed_frames = 1000;
BENCHMARK(BM_PluginFrame)->Arg(1000)->Iterations(timed_frames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawBox2dStep)->Arg(1000)->Iterations(timed_frames)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
