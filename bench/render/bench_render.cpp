// The renderer's CPU cost per frame: building the sorted, batched vertex array from
// the world (goals: 10k sprites in under 1 ms; within 1.5x of the sorted raw batch at
// 10k sprites and 2x at 100k).
//
//   build/<dir>/bench/render/bench_render --benchmark_repetitions=5
//
// Baselines, each checked first to give the build's very vertices (and runs):
// - BM_RawSortedBatch, the one-for-one: the same job done on a flat array of every
//   sprite in the world's order, visible or not, with its image size resolved:
//   skip the hidden, sort by depth (the same radix sort), write the vertices and
//   the texture runs. What the build costs beyond it is the world: pools, probes,
//   visibility through the hierarchy, image lookups.
// - BM_RawVertexLoop, the floor: only the vertex writes, from a flat array already
//   in drawing order (no visibility, no sort, no runs).
#include "assets/assets.h"
#include "assets/sprite.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "render/detail/sprite_batch.h"

#include <benchmark/benchmark.h>
#include <stb/stb_image_write.h>

#include <unistd.h>
#include <algorithm>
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
// others, two textures interleaved, sizes, anchors, tints and flips that vary, each
// with a Visibility. With `hidden_every` > 0, every that-many-th root is hidden, and
// its children with it.
struct Scene {
  World world;
  std::filesystem::path root = make_assets();

  Scene(int sprites, int hidden_every) {
    auto& assets = world.insert_resource(AssetServer(root));
    ImageHandle tex[2] = {assets.load("a.png"), assets.load("b.png")};
    assets.wait_all();
    assets.poll();
    world.init_resource<TextureAtlases>();
    world.spawn(Camera{}, OrthographicProjection{}, Transform::from_xyz(0, 0, 999.9f), GlobalTransform{});
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-2000.0f, 2000.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Entity last_root = null_entity;
    for (int i = 0; i < sprites; ++i) {
      Sprite s;
      s.texture = tex[i % 2];
      s.color = Color::rgba(unit(rng), unit(rng), unit(rng), 1.0f);
      if (i % 5 != 0) s.custom_size = glm::vec2{10 + 20 * unit(rng), 10 + 20 * unit(rng)};
      s.anchor = {unit(rng) - 0.5f, unit(rng) - 0.5f};
      s.flip_x = i % 7 == 0;
      s.flip_y = i % 11 == 0;
      Transform t = Transform::from_xyz(pos(rng), pos(rng), float(i % 4)).with_rotation_z(float(i) * 0.01f);
      const bool hidden = hidden_every > 0 && i % 3 == 0 && (i / 3) % hidden_every == 0;
      Entity e = world.spawn(s, t, GlobalTransform::from(t), Visibility{!hidden});
      if (i % 3 == 0) last_root = e;
      else world.add_child(last_root, e);
    }
  }
  ~Scene() { std::filesystem::remove_all(root); }
};

// The submit the game runs every frame (render_system): the whole build, from the
// world's pools to the sorted vertex array and its texture runs.
void BM_BuildSpriteBatch(benchmark::State& state) {
  Scene scene(int(state.range(0)), int(state.range(1)));
  SpriteBatcher batcher;
  for (auto _ : state) {
    const SpriteBatch& b = batcher.build(scene.world, {1280, 720});
    benchmark::DoNotOptimize(b.vertices.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["drawn"] = double(batcher.build(scene.world, {1280, 720}).quad_count());
}

// What a raw loop needs to write the same vertices: every shown sprite's inputs in
// one flat array, already in drawing order, the image sizes resolved.
struct RawSprite {
  glm::mat4 matrix;
  glm::vec2 size;
  glm::vec2 anchor;
  Color color;
  uint32_t texture;
  bool flip_x, flip_y;
  bool shown;  // it and all its ancestors visible
};

// Every sprite in the sprite pool's order (the order the build collects in).
std::vector<RawSprite> flatten_all(World& world) {
  const AssetServer& assets = world.resource<AssetServer>();
  std::vector<RawSprite> out;
  auto shown = [&](Entity e) {
    for (; e != null_entity; e = world.parent_of(e))
      if (const Visibility* v = world.get<Visibility>(e); v && !v->visible) return false;
    return true;
  };
  Pool<Sprite>& sprites = world.pool<Sprite>();
  for (size_t i = 0; i < sprites.size(); ++i) {
    const Entity e = sprites.entities()[i];
    const Sprite& s = sprites.components()[i];
    const Image* img = assets.get(s.texture);
    const glm::vec2 image_size = img ? glm::vec2(float(img->width), float(img->height)) : glm::vec2(1.0f);
    out.push_back({world.component<GlobalTransform>(e).matrix, s.custom_size.value_or(image_size), s.anchor, s.color,
                   s.texture.id, s.flip_x, s.flip_y, shown(e)});
  }
  return out;
}

// The shown sprites only, already in drawing order.
std::vector<RawSprite> flatten(World& world) {
  std::vector<RawSprite> out = flatten_all(world);
  std::erase_if(out, [](const RawSprite& r) { return !r.shown; });
  std::stable_sort(out.begin(), out.end(),
                   [](const RawSprite& a, const RawSprite& b) { return a.matrix[3].z < b.matrix[3].z; });
  return out;
}

inline void raw_quad(const RawSprite& r, SpriteVertex* v) {
  const glm::vec2 o(r.matrix[3]), ax(r.matrix[0]), ay(r.matrix[1]);
  const glm::vec2 lo = (-r.anchor - 0.5f) * r.size;
  const glm::vec2 hi = (-r.anchor + 0.5f) * r.size;
  const float u0 = r.flip_x ? 1.0f : 0.0f, u1 = 1.0f - u0;
  const float v0 = r.flip_y ? 1.0f : 0.0f, v1 = 1.0f - v0;
  v[0] = {o + ax * lo.x + ay * lo.y, {u0, v1}, r.color};
  v[1] = {o + ax * hi.x + ay * lo.y, {u1, v1}, r.color};
  v[2] = {o + ax * hi.x + ay * hi.y, {u1, v0}, r.color};
  v[3] = {o + ax * lo.x + ay * hi.y, {u0, v0}, r.color};
}

// The sorted batch by hand: keys of the shown sprites, the depth sort, the vertices
// in drawing order and the runs of one texture.
struct RawBatch {
  std::vector<DepthKey> keys, scratch;
  std::vector<uint32_t> order, textures;
  std::vector<SpriteVertex> vertices;
  std::vector<SpriteRun> runs;

  void build(const std::vector<RawSprite>& in) {
    keys.resize(in.size());
    uint32_t count = 0;
    for (uint32_t i = 0; i < in.size(); ++i)
      if (in[i].shown) keys[count++] = {depth_bits(in[i].matrix[3].z), i};
    depth_order({keys.data(), count}, scratch, order);
    vertices.resize(size_t(count) * 4);
    textures.resize(count);
    for (uint32_t at = 0; at < count; ++at) {
      const RawSprite& r = in[order[at]];
      raw_quad(r, vertices.data() + size_t(at) * 4);
      textures[at] = r.texture;
    }
    runs.clear();
    for (uint32_t start = 0, i = 0; start < count; start = i) {
      for (i = start + 1; i < count && textures[i] == textures[start]; ++i) {
      }
      runs.push_back({ImageHandle{textures[start]}, start, i - start});
    }
  }
};

void raw_vertices(const std::vector<RawSprite>& in, std::vector<SpriteVertex>& out) {
  out.resize(in.size() * 4);
  SpriteVertex* v = out.data();
  for (const RawSprite& r : in) {
    raw_quad(r, v);
    v += 4;
  }
}

bool same_vertices(const std::vector<SpriteVertex>& a, const std::vector<SpriteVertex>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].position != b[i].position || a[i].uv != b[i].uv || a[i].color.r != b[i].color.r ||
        a[i].color.g != b[i].color.g || a[i].color.b != b[i].color.b || a[i].color.a != b[i].color.a)
      return false;
  return true;
}

bool same_runs(const std::vector<SpriteRun>& a, const std::vector<SpriteRun>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].texture != b[i].texture || a[i].first_quad != b[i].first_quad || a[i].quad_count != b[i].quad_count)
      return false;
  return true;
}

// The one-for-one baseline: the build's whole job on flat arrays, checked against
// the build's output first.
void BM_RawSortedBatch(benchmark::State& state) {
  Scene scene(int(state.range(0)), int(state.range(1)));
  const std::vector<RawSprite> in = flatten_all(scene.world);
  RawBatch raw;
  raw.build(in);
  SpriteBatcher batcher;
  const SpriteBatch& built = batcher.build(scene.world, {1280, 720});
  if (!same_vertices(raw.vertices, built.vertices) || !same_runs(raw.runs, built.runs)) {
    state.SkipWithError("the raw batch differs from the build's");
    return;
  }
  for (auto _ : state) {
    raw.build(in);
    benchmark::DoNotOptimize(raw.vertices.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["drawn"] = double(raw.vertices.size() / 4);
}

// The floor: the same vertices as the build, from a flat array already in drawing
// order: no world, no visibility, no image lookups and no sort. Checked against the
// build's output first, so the two rows measure the same work's result.
void BM_RawVertexLoop(benchmark::State& state) {
  Scene scene(int(state.range(0)), int(state.range(1)));
  const std::vector<RawSprite> in = flatten(scene.world);
  std::vector<SpriteVertex> out;
  raw_vertices(in, out);
  SpriteBatcher batcher;
  if (!same_vertices(out, batcher.build(scene.world, {1280, 720}).vertices)) {
    state.SkipWithError("the raw loop's vertices differ from the batch's");
    return;
  }
  for (auto _ : state) {
    raw_vertices(in, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["drawn"] = double(in.size());
}

// Interleaved, so both rows see the same load on a shared machine. Arguments:
// sprites, hidden_every (0: all shown, as in the game today).
BENCHMARK(BM_BuildSpriteBatch)->Args({10'000, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSortedBatch)->Args({10'000, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawVertexLoop)->Args({10'000, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildSpriteBatch)->Args({10'000, 10})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSortedBatch)->Args({10'000, 10})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawVertexLoop)->Args({10'000, 10})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildSpriteBatch)->Args({100'000, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSortedBatch)->Args({100'000, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawVertexLoop)->Args({100'000, 0})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zk

BENCHMARK_MAIN();
