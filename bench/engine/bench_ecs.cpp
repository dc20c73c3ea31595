// ECS core against raw loops over packed std::vectors of the same data. The
// fragmented-world rows live in bench_ecs_fragmented.cpp, in the same binary.
//
//   build/ci/bench/engine/bench_ecs --benchmark_min_time=0.5
//
// Goals: a 1-component view within 1.3× of its raw loop; 2- and 3-component views
// within 2.5×; creating then despawning 1M entities with 2 components on a fresh
// world within 70 ms.
#include "engine/engine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Pos {
  float x, y;
};
struct Vel {
  float dx, dy;
};
struct Acc {
  float ax, ay;
};

void fill(zk::World& w, int64_t n, bool with_acc) {
  w.reserve_entities(size_t(n));
  w.pool<Pos>().reserve(size_t(n));
  w.pool<Vel>().reserve(size_t(n));
  for (int64_t i = 0; i < n; ++i) {
    zk::Entity e = w.spawn();
    w.insert(e, Pos{float(i), 0});
    w.insert(e, Vel{1, 2});
    if (with_acc) w.insert(e, Acc{0.5f, 0.5f});
  }
}

// ---- iteration

void BM_View1(benchmark::State& st) {
  zk::World w;
  fill(w, st.range(0), false);
  for (auto _ : st) {
    w.view<Pos>().each([](Pos& p) { p.x += 1.0f; });
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_Raw1(benchmark::State& st) {
  std::vector<Pos> pos(size_t(st.range(0)), Pos{0, 0});
  for (auto _ : st) {
    for (auto& p : pos) p.x += 1.0f;
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_View2(benchmark::State& st) {
  zk::World w;
  fill(w, st.range(0), false);
  for (auto _ : st) {
    w.view<Pos, const Vel>().each([](Pos& p, const Vel& v) {
      p.x += v.dx;
      p.y += v.dy;
    });
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

// The raw baseline keeps an entity array beside the data, as an ECS must.
void BM_Raw2(benchmark::State& st) {
  size_t n = size_t(st.range(0));
  std::vector<zk::Entity> ents(n);
  std::vector<Pos> pos(n, Pos{0, 0});
  std::vector<Vel> vel(n, Vel{1, 2});
  for (auto _ : st) {
    for (size_t i = 0; i < n; ++i) {
      pos[i].x += vel[i].dx;
      pos[i].y += vel[i].dy;
    }
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_View3(benchmark::State& st) {
  zk::World w;
  fill(w, st.range(0), true);
  for (auto _ : st) {
    w.view<Pos, Vel, const Acc>().each([](Pos& p, Vel& v, const Acc& a) {
      v.dx += a.ax;
      v.dy += a.ay;
      p.x += v.dx;
      p.y += v.dy;
    });
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_Raw3(benchmark::State& st) {
  size_t n = size_t(st.range(0));
  std::vector<Pos> pos(n, Pos{0, 0});
  std::vector<Vel> vel(n, Vel{1, 2});
  std::vector<Acc> acc(n, Acc{0.5f, 0.5f});
  for (auto _ : st) {
    for (size_t i = 0; i < n; ++i) {
      vel[i].dx += acc[i].ax;
      vel[i].dy += acc[i].ay;
      pos[i].x += vel[i].dx;
      pos[i].y += vel[i].dy;
    }
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

// ---- creation and destruction

void BM_CreateDespawn(benchmark::State& st) {
  for (auto _ : st) {
    zk::World w;
    fill(w, st.range(0), false);
    std::vector<zk::Entity> all(w.pool<Pos>().entities().begin(), w.pool<Pos>().entities().end());
    for (zk::Entity e : all) w.despawn(e);
    benchmark::DoNotOptimize(w.entity_count());
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

// Its figure depends on the heap's state: std::vector's megabytes come straight from
// the kernel (about 57 ms at 1M here, every iteration faulting fresh pages) unless
// earlier rows freed blocks as big, which the heap then keeps and hands back (about 1 ms).
void BM_RawCreateDestroy(benchmark::State& st) {
  for (auto _ : st) {
    size_t n = size_t(st.range(0));
    std::vector<Pos> pos;
    std::vector<Vel> vel;
    pos.reserve(n);
    vel.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      pos.push_back({float(i), 0});
      vel.push_back({1, 2});
    }
    while (!pos.empty()) {
      pos.pop_back();
      vel.pop_back();
    }
    benchmark::DoNotOptimize(pos.data());
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

// The same on a warm world: ids are recycled and the pools keep their storage, so
// this measures the ECS's own work without the first touch of fresh memory.
void BM_CreateDespawnWarm(benchmark::State& st) {
  zk::World w;
  std::vector<zk::Entity> all;
  for (auto _ : st) {
    fill(w, st.range(0), false);
    all.assign(w.pool<Pos>().entities().begin(), w.pool<Pos>().entities().end());
    for (zk::Entity e : all) w.despawn(e);
    benchmark::DoNotOptimize(w.entity_count());
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

// Spawning through deferred commands, as game systems do.
void BM_CommandsSpawnDespawn(benchmark::State& st) {
  zk::World w;
  for (auto _ : st) {
    auto cmd = w.commands();
    for (int64_t i = 0; i < st.range(0); ++i) cmd.spawn(Pos{float(i), 0}, Vel{1, 2});
    w.apply_commands();
    w.view<Pos>().each([&](zk::Entity e, Pos&) { w.commands().despawn(e); });
    w.apply_commands();
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

// ---- structural changes and lookups on 100k live entities

// Adds a component to every entity, then removes it again.
void BM_AddRemove(benchmark::State& st) {
  zk::World w;
  fill(w, st.range(0), false);
  std::vector<zk::Entity> all(w.pool<Pos>().entities().begin(), w.pool<Pos>().entities().end());
  for (auto _ : st) {
    for (zk::Entity e : all) w.insert(e, Acc{1, 1});
    for (zk::Entity e : all) w.remove<Acc>(e);
    benchmark::DoNotOptimize(w.pool<Acc>().size());
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_RawAddRemove(benchmark::State& st) {
  std::vector<Acc> acc;
  for (auto _ : st) {
    for (int64_t i = 0; i < st.range(0); ++i) acc.push_back({1, 1});
    while (!acc.empty()) acc.pop_back();
    benchmark::DoNotOptimize(acc.data());
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

// `get` of every live entity, in a seeded random order.
void BM_RandomGet(benchmark::State& st) {
  zk::World w;
  fill(w, st.range(0), false);
  std::vector<zk::Entity> order(w.pool<Pos>().entities().begin(), w.pool<Pos>().entities().end());
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  for (auto _ : st) {
    float sum = 0;
    for (zk::Entity e : order) sum += w.get<Pos>(e)->x;
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_RawRandomGet(benchmark::State& st) {
  std::vector<Pos> pos(size_t(st.range(0)));
  for (size_t i = 0; i < pos.size(); ++i) pos[i] = {float(i), 0};
  std::vector<uint32_t> order(pos.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  for (auto _ : st) {
    float sum = 0;
    for (uint32_t i : order) sum += pos[i].x;
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

}  // namespace

BENCHMARK(BM_View1)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raw1)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_View2)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raw2)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_View3)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raw3)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateDespawn)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateDespawnWarm)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawCreateDestroy)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddRemove)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawAddRemove)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RandomGet)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawRandomGet)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommandsSpawnDespawn)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
