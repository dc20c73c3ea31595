// Iteration over a fragmented world (see fragmented_world.h): views and owning groups beside a raw loop over the
// matching entities' packed data.
//
//   build/ci/bench/engine/bench_ecs --benchmark_filter=Frag --benchmark_min_time=0.5
//
// Goal: 2- and 3-component iteration through a group within 1.5× of the raw loop.
#include "fragmented_world.h"

#include <benchmark/benchmark.h>

namespace zk::bench {
namespace {

constexpr uint32_t population = 1'000'000;

const std::vector<FragOp>& ops() {
  static const std::vector<FragOp> list = fragmented_ops(population);
  return list;
}

void step2(Pos& p, const Vel& v) {
  p.x += v.dx;
  p.y += v.dy;
}
void step3(Pos& p, Vel& v, const Acc& a) {
  v.dx += a.ax;
  v.dy += a.ay;
  p.x += v.dx;
  p.y += v.dy;
}

void BM_FragView2(benchmark::State& st) {
  World w;
  replay(w, ops());
  auto n = int64_t(w.view<Pos, Vel>().count());
  for (auto _ : st) {
    w.view<Pos, const Vel>().each(step2);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
}

void BM_FragRaw2(benchmark::State& st) {
  World w;
  replay(w, ops());
  RawFragmented raw(w, false);
  const size_t n = raw.entities.size();
  for (auto _ : st) {
    for (size_t i = 0; i < n; ++i) step2(raw.pos[i], raw.vel[i]);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * int64_t(n));
}

// The group exists before the world is built, so every insert and despawn keeps it packed.
void BM_FragGroup2(benchmark::State& st) {
  World w;
  auto g = w.group<Pos, const Vel>();
  replay(w, ops());
  auto n = int64_t(g.size());
  for (auto _ : st) {
    g.each(step2);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
}

void BM_FragView3(benchmark::State& st) {
  World w;
  replay(w, ops());
  auto n = int64_t(w.view<Pos, Vel, Acc>().count());
  for (auto _ : st) {
    w.view<Pos, Vel, const Acc>().each(step3);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
}

void BM_FragRaw3(benchmark::State& st) {
  World w;
  replay(w, ops());
  RawFragmented raw(w, true);
  const size_t n = raw.entities.size();
  for (auto _ : st) {
    for (size_t i = 0; i < n; ++i) step3(raw.pos[i], raw.vel[i], raw.acc[i]);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * int64_t(n));
}

void BM_FragGroup3(benchmark::State& st) {
  World w;
  auto g = w.group<Pos, Vel, const Acc>();
  replay(w, ops());
  auto n = int64_t(g.size());
  for (auto _ : st) {
    g.each(step3);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
}

// Building the fragmented world from scratch, without a group or with one over `Grouped...` to keep packed.
template <typename... Grouped>
void BM_FragBuild(benchmark::State& st) {
  for (auto _ : st) {
    World w;
    if constexpr (sizeof...(Grouped) > 0) w.group<Grouped...>();
    replay(w, ops());
    benchmark::DoNotOptimize(w.entity_count());
  }
  st.SetItemsProcessed(st.iterations() * int64_t(ops().size()));
}

}  // namespace

BENCHMARK(BM_FragView2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FragGroup2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FragRaw2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FragView3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FragGroup3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FragRaw3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FragBuild<>)->Name("BM_FragBuildNoGroup")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FragBuild<Pos, Vel>)->Name("BM_FragBuildGroup2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FragBuild<Pos, Vel, Acc>)->Name("BM_FragBuildGroup3")->Unit(benchmark::kMillisecond);

}  // namespace zk::bench
