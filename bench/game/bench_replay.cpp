// One snapshot's replay on the joined client: the own tank and eight others
// driven again for ten ticks (a round trip and the inputs' margin), with
// bullets in flight. Where bots fire there are hundreds; the client replays
// only those that can reach its tank, so the case with all of them is what
// that choice saves.
//
//   build/ci/bench/game/bench_replay
//
// Baseline: the tanks alone (no bullets).
#include "arena_client/replay.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace zk;

void BM_SnapshotReplay(benchmark::State& state) {
  std::vector<TankPose> tanks;
  for (int i = 0; i < 9; ++i)
    tanks.push_back(TankPose{
        {float(i % 3) * 300.0f - 300.0f, float(i / 3) * 300.0f - 300.0f}, 0.3f * float(i), {0.0f, 400.0f}, 0.5f});
  std::vector<TankReplay::FlyingBullet> bullets;
  for (int i = 0; i < state.range(0); ++i) {
    const float a = 0.618f * float(i);
    bullets.push_back({{std::cos(a) * float(200 + i * 3), std::sin(a) * float(200 + i * 3)},
                       {950.0f * std::cos(3.0f * a), 950.0f * std::sin(3.0f * a)}});
  }
  const std::vector<TankControls> controls(tanks.size(), TankControls{1.0f, 0.5f});
  TankReplay replay;
  for (auto _ : state) {
    replay.start(tanks, bullets);
    for (int t = 0; t < 10; ++t)
      if (!replay.step(controls, 1.0f / 60.0f)) state.SkipWithError("the replay refused its controls");
    benchmark::DoNotOptimize(replay.pose(0));
  }
}
BENCHMARK(BM_SnapshotReplay)->Arg(0)->Arg(20)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
