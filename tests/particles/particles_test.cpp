/*
 * Runs small apps one fixed-length frame at a time and reads back what the particle systems left
 * in the world. Typically a test fills a spawner with configs, puts it on an emitter entity, calls
 * update, and looks at the Particle, Transform and Sprite components that appear. Because
 * update_particles runs ahead of spawn_particles, the first update after setup only creates
 * particles. Their motion and ageing begin on the next one, and the frame counts below rely on
 * that.
 */
#include "particles/particles.h"

#include "assets/assets.h"
#include "assets/sprite.h"
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace zk {
namespace {

using V2 = AnimationTemplate<glm::vec2>;
using C4 = AnimationTemplate<Color>;

// The delta is set by hand, so each update advances time by exactly dt seconds however long the
// test really takes.
std::unique_ptr<App> make_app(double dt = 1.0 / 60) {
  auto app = std::make_unique<App>();
  app->add_plugin(MinimalPlugins{});
  app->add_plugin(ParticleEffectsPlugin{});
  app->insert_resource(AssetServer(AssetServer::default_root()));
  app->set_manual_delta(dt);
  return app;
}

// A long-lived particle (so nothing retires during a test) from a disc of radius 1.
ParticleSpawnerConfig config(size_t count, glm::vec2 offset = {0, 0}) {
  ParticleSpawnerConfig c;
  c.count = count;
  c.area = ParticleSpawnArea::Circle{.radius = 1.0f, .offset = offset};
  c.particle.lifetime = 100.0f;
  c.particle.size = V2::Constant{glm::vec2(10, 10)};
  c.particle.color = C4::Constant{Color::white};
  c.particle.velocity = V2::Constant{glm::vec2(0, 0)};
  return c;
}

// Both transforms come from the same value, so the emitter's world placement is already right on
// the first update.
Entity spawn_emitter(World& w, Transform at, ParticleSpawner spawner) {
  return w.spawn(std::move(spawner), at, GlobalTransform::from(at));
}

size_t particle_count(World& w) { return w.view<const Particle>().count(); }

// Swapping the two would advance a particle on the very frame it is born, and the lifetime test
// below would then count one update fewer.
TEST(ParticleEffectsPlugin, RegistersUpdateThenSpawnInTheUpdateStage) {
  auto app = make_app();
  EXPECT_EQ(app->schedule().system_names(Stage::update),
            (std::vector<std::string>{"update_particles", "spawn_particles"}));
}

// The length of spawned sets how many frames a case runs, so bursts needs an entry for each of
// them too.
struct GateCase {
  const char* name;
  size_t burst;
  bool active;
  size_t configs;
  std::vector<size_t> spawned;  // particles spawned on each frame
  std::vector<size_t> bursts;   // burst_frames after each frame
};

TEST(SpawnParticles, GateOpensForBurstFramesOrWhileActive) {
  const size_t n = 4;
  // A frame spawns when the count is above zero or the spawner is active, and the count drops by
  // one a frame until it rests at zero. With active set and two bursts it reads 1, 0, 0, 0 while
  // four particles keep coming each frame. In the first case both configs fire in the single
  // burst, giving 2 × 4 = 8.
  const std::array<GateCase, 5> cases{{
      {"one burst, two configs", 1, false, 2, {2 * n, 0, 0}, {0, 0, 0}},
      {"three bursts", 3, false, 1, {n, n, n, 0}, {2, 1, 0, 0}},
      {"active with two bursts", 2, true, 1, {n, n, n, n}, {1, 0, 0, 0}},
      {"closed", 0, false, 1, {0, 0}, {0, 0}},
      {"no configs still count down", 2, false, 0, {0, 0, 0}, {1, 0, 0}},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = make_app();
    ParticleSpawner spawner;
    for (size_t i = 0; i < c.configs; ++i) spawner.configs.push_back(config(n));
    spawner.burst_frames = c.burst;
    spawner.active = c.active;
    Entity emitter = spawn_emitter(app->world(), Transform{}, spawner);
    size_t before = 0;
    for (size_t frame = 0; frame < c.spawned.size(); ++frame) {
      app->update();
      size_t now = particle_count(app->world());
      // The growth in the total equals the number spawned only because the 100 s lifetime lets no
      // particle retire in between.
      EXPECT_EQ(now - before, c.spawned[frame]) << "frame " << frame;
      EXPECT_EQ(app->world().component<ParticleSpawner>(emitter).burst_frames, c.bursts[frame]) << "frame " << frame;
      before = now;
    }
  }
}

struct PlacementCase {
  const char* name;
  Transform emitter;
  // The disc's offset is (0, 30) in the emitter's frame and is scaled, turned, then moved. For the
  // last case (0, 30) doubles to (0, 60), a half turn makes it (0, -60), and adding (-50, 20)
  // gives (-50, -40).
  glm::vec2 near;      // where the disc's centre lands in the world
  float within;        // the disc's radius in the world
  glm::vec2 velocity;  // (4, 1) in the emitter's frame, seen in the world
};

TEST(SpawnParticles, PlacesThroughTheEmitterAndTurnsVelocities) {
  const float quarter = glm::half_pi<float>();
  const std::array<PlacementCase, 4> cases{{
      {"rotated +90°", Transform::from_xyz(100, 0, 0).with_rotation_z(quarter), {70, 0}, 1.0f, {-1, 4}},
      {"rotated, at z 5", Transform::from_xyz(100, 0, 5).with_rotation_z(quarter), {70, 0}, 1.0f, {-1, 4}},
      {"unrotated", Transform::from_xyz(0, 0, 0), {0, 30}, 1.0f, {4, 1}},
      {"half-turned, scaled 2",
       Transform::from_xyz(-50, 20, 2).with_rotation_z(glm::pi<float>()).with_scale({2, 2, 1}),
       {-50, -40},
       2.0f,
       {-4, -1}},  // scale moves the point but not the velocity
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = make_app();
    ParticleSpawnerConfig cfg = config(20, {0, 30});
    cfg.particle.velocity = V2::Constant{glm::vec2(4, 1)};
    spawn_emitter(app->world(), c.emitter, ParticleSpawner{{cfg}, 1, false});
    app->update();
    ASSERT_EQ(particle_count(app->world()), 20u);
    app->world().view<const Particle, const Transform>().each([&](const Particle& p, const Transform& t) {
      EXPECT_LE(glm::length(glm::vec2(t.translation) - c.near), c.within + 1e-3f);
      // Only the emitter's x and y carry over: particles lie at z 0 even from the emitters at z 5
      // and z 2, and stay unrotated although their velocity was turned.
      EXPECT_EQ(t.translation.z, 0.0f);
      EXPECT_EQ(t.rotation, glm::quat(1, 0, 0, 0));
      glm::vec2 v = p.velocity.first();
      EXPECT_NEAR(v.x, c.velocity.x, 1e-5f);
      EXPECT_NEAR(v.y, c.velocity.y, 1e-5f);
    });
  }
}

TEST(SpawnParticles, NewSpriteShowsTheFirstValuesAndTheChosenTexture) {
  for (bool circle : {true, false}) {
    auto app = make_app();
    ParticleSpawnerConfig cfg = config(3);
    cfg.particle.circle = circle;
    // Start and end differ in both colour and size, so a sprite showing anything but the first
    // values fails the checks.
    cfg.particle.color = C4::Linear{Color{1, 0, 0, 1}, Color{0, 0, 1, 0}};
    cfg.particle.size = V2::Linear{glm::vec2(20, 16), glm::vec2(0, 0)};
    spawn_emitter(app->world(), Transform{}, ParticleSpawner{{cfg}, 1, false});
    app->update();
    // The comparison rests on the asset server giving an equal handle when the same path is loaded
    // again.
    ImageHandle expected = app->world().resource<AssetServer>().load(circle ? "misc/circle.png" : "misc/rectangle.png");
    app->world().view<const Particle, const Sprite>().each([&](const Particle&, const Sprite& s) {
      EXPECT_EQ(s.color, (Color{1, 0, 0, 1}));
      EXPECT_EQ(s.custom_size, glm::vec2(20, 16));
      EXPECT_EQ(s.anchor, glm::vec2(0, 0));
      EXPECT_FALSE(s.flip_x || s.flip_y);
      EXPECT_EQ(s.texture, expected) << "circle " << circle;
    });
  }
}

// Meant for worlds holding exactly one particle, hence the configs with a count of 1 and a single
// burst in its callers.
glm::vec3 only_particle_position(World& w) {
  auto [e, p, t] = w.view<const Particle, const Transform>().single();
  return t.translation;
}

TEST(UpdateParticles, PathIgnoresTheEmitterOnceSpawned) {
  auto app = make_app();
  ParticleSpawnerConfig cfg = config(1);
  cfg.particle.velocity = V2::Constant{glm::vec2(2, 0)};
  Entity emitter = spawn_emitter(app->world(), Transform::from_xyz(10, 10, 0), ParticleSpawner{{cfg}, 1, false});
  app->update();
  const glm::vec3 born = only_particle_position(app->world());
  Transform moved = Transform::from_xyz(-300, 80, 0).with_rotation_z(1.0f);
  app->world().component<Transform>(emitter) = moved;
  // Both transforms are overwritten, so a particle still tied to its emitter through either one
  // would jump or turn. Instead it covers 10 × 2 = 20 px along its original x direction.
  app->world().component<GlobalTransform>(emitter) = GlobalTransform::from(moved);
  for (int i = 0; i < 10; ++i) app->update();
  EXPECT_EQ(only_particle_position(app->world()), born + glm::vec3(20, 0, 0));
}

// Pixels per frame: one second of frames moves a particle 2 px a frame, so twice as
// far at 60 frames per second as at 30.
TEST(UpdateParticles, VelocityIsPerFrameNotPerSecond) {
  const std::array<std::pair<int, float>, 2> cases{{{60, 120.0f}, {30, 60.0f}}};
  for (auto [fps, distance] : cases) {
    auto app = make_app(1.0 / fps);
    ParticleSpawnerConfig cfg = config(1);
    cfg.particle.velocity = V2::Constant{glm::vec2(2, 0)};
    spawn_emitter(app->world(), Transform{}, ParticleSpawner{{cfg}, 1, false});
    app->update();  // spawns; the first update comes on the next frame
    const float x0 = only_particle_position(app->world()).x;
    for (int i = 0; i < fps; ++i) app->update();
    EXPECT_FLOAT_EQ(only_particle_position(app->world()).x - x0, distance) << fps << " fps";
  }
}

// Records, after update_particles has run and before its despawns apply, what each
// update left on the one particle.
struct ParticleProbe {
  using Seen = std::vector<std::pair<glm::vec2, Color>>;  // size and colour, per update
  // Held by pointer so that copies of the probe add to one list, and so that the const call
  // operator can append to it.
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  void operator()(World& w) const {
    w.view<const Particle, const Sprite>().each(
        [this](const Particle&, const Sprite& s) { seen->emplace_back(*s.custom_size, s.color); });
  }
};

TEST(UpdateParticles, RetiresOnTheUpdateThatReachesTheLifetimeWithItsFinalValues) {
  auto app = make_app(1.0 / 60);
  ParticleSpawnerConfig cfg = config(1);
  cfg.particle.lifetime = 0.5f;
  cfg.particle.size = V2::Linear{glm::vec2(20, 20), glm::vec2(0, 0)};
  cfg.particle.color = C4::Linear{Color{1, 1, 1, 1}, Color{1, 1, 1, 0}};
  spawn_emitter(app->world(), Transform{}, ParticleSpawner{{cfg}, 1, false});
  ParticleProbe probe;
  // The order matters at the end of life: the particle is recorded on its last update, while it
  // still exists. The spawn frame adds no entry, so entry i belongs to update i + 1.
  app->add_system(Stage::update, "probe", probe).after("update_particles");
  app->update();  // spawn frame
  ASSERT_EQ(particle_count(app->world()), 1u);
  int updates = 0;
  // The limit of 100 ends the loop if the particle never retires.
  while (particle_count(app->world()) == 1 && updates < 100) {
    app->update();
    ++updates;
  }
  // Thirty rounded time steps must still count as reaching the lifetime, without needing a 31st
  // update.
  EXPECT_EQ(updates, 30);  // 30 × 1/60 s = 0.5 s
  ASSERT_EQ(probe.seen->size(), 30u);
  EXPECT_EQ(probe.seen->back().first, glm::vec2(0, 0));  // exactly 0 on the last update
  EXPECT_EQ(probe.seen->back().second.a, 0.0f);
  EXPECT_GT((*probe.seen)[28].first.x, 0.0f);
  // Entry 14 is the 15th update, at 15/60 = 0.25 s of 0.5 s, so the size has fallen from 20 to 10.
  EXPECT_NEAR((*probe.seen)[14].first.x, 10.0f, 1e-3f);  // half-way through its life
  EXPECT_NEAR((*probe.seen)[14].second.a, 0.5f, 1e-4f);
}

TEST(SpawnParticlesDeathTest, NonPositiveLifetimeStopsTheProgram) {
  // This style runs the statement in a freshly started copy of the test program, whereas a plain
  // fork would carry over just the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the asset server has a worker thread
  auto app = make_app();
  ParticleSpawnerConfig cfg = config(1);
  // A range from 0 to 0 makes the drawn lifetime certain to be zero. It is rejected when the
  // particle is spawned, within the first update.
  cfg.particle.lifetime = TemplateValue<float>::Range{0.0f, 0.0f};
  spawn_emitter(app->world(), Transform{}, ParticleSpawner{{cfg}, 1, false});
  EXPECT_DEATH(app->update(), "particle lifetime must be positive, got 0 s");
}

}  // namespace
}  // namespace zk
