// The renderer's CPU cost per frame: building the sorted, batched vertex array from
// the world (goal: 10k sprites in under 1 ms). Baseline: a raw loop writing the same
// vertices from a flat array, with no world, no visibility and no sort.
#include "assets/assets.h"
#include "assets/sprite.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "render/detail/sprite_batch.h"

#include <benchmark/benchmark.h>
#include <stb/stb_image_write.h>

#include <unistd.h>
#include <filesystem>
#include <random>

namespace zk {
namespace {

std::filesystem::path make_assets() {
  auto root = std::filesystem::temp_directory_path() / ("zk-bench-render-" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  std::vector<uint8_t> px(16 * 16 * 4, 255);
  for (const char* name : {"a.png", "b.png"}) stbi_write_png((root / name).c_str(), 16, 16, 4, px.data(), 16 * 4);
  return root;
}

// A scene like the game's: sprites at a handful of z layers, some as children of
// others, two textures interleaved.
struct Scene {
  World world;
  std::filesystem::path root = make_assets();

  explicit Scene(int sprites) {
    auto& assets = world.insert_resource(AssetServer(root));
    ImageHandle tex[2] = {assets.load("a.png"), assets.load("b.png")};
    assets.wait_all();
    assets.poll();
    world.init_resource<TextureAtlases>();
    world.spawn(Camera{}, OrthographicProjection{}, Transform::from_xyz(0, 0, 999.9f), GlobalTransform{});
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-2000.0f, 2000.0f);
    Entity last_root = null_entity;
    for (int i = 0; i < sprites; ++i) {
      Sprite s;
      s.texture = tex[i % 2];
      s.custom_size = glm::vec2{20, 20};
      Transform t = Transform::from_xyz(pos(rng), pos(rng), float(i % 4)).with_rotation_z(float(i) * 0.01f);
      Entity e = world.spawn(s, t, GlobalTransform::from(t));
      if (i % 3 == 0) last_root = e;
      else world.add_child(last_root, e);
    }
  }
  ~Scene() { std::filesystem::remove_all(root); }
};

void BM_BuildSpriteBatch(benchmark::State& state) {
  Scene scene(int(state.range(0)));
  SpriteBatcher batcher;
  for (auto _ : state) {
    const SpriteBatch& b = batcher.build(scene.world, {1280, 720});
    benchmark::DoNotOptimize(b.vertices.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildSpriteBatch)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// Baseline: the same vertex writes from a flat array of matrices.
void BM_RawVertexLoop(benchmark::State& state) {
  const auto n = size_t(state.range(0));
  std::vector<glm::mat4> transforms(n, glm::mat4(1.0f));
  std::vector<SpriteVertex> out(n * 4);
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) {
      const glm::mat4& m = transforms[i];
      const glm::vec2 o(m[3]), ax(m[0]), ay(m[1]);
      SpriteVertex* v = &out[i * 4];
      v[0] = {o - ax * 10.0f - ay * 10.0f, {0, 1}, Color::white};
      v[1] = {o + ax * 10.0f - ay * 10.0f, {1, 1}, Color::white};
      v[2] = {o + ax * 10.0f + ay * 10.0f, {1, 0}, Color::white};
      v[3] = {o - ax * 10.0f + ay * 10.0f, {0, 0}, Color::white};
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawVertexLoop)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zk

BENCHMARK_MAIN();
