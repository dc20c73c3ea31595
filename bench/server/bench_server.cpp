// The game server's figures, with the command in each counter's name:
//
//   build/ci/bench/server/bench_server --benchmark_filter=Tick
//     tick_p50_ms, tick_p99_ms: one whole tick (inputs in, physics, the
//     per-player snapshots out) with 16 and 64 moving players, firing now and
//     then or (64/3) holding the trigger
//   build/ci/bench/server/bench_server --benchmark_filter=Bandwidth
//     down_kbit_s (average) and down_worst_kbit_s (worst one-second window)
//     per client, UDP/IPv4 and transport headers included; up_kbit_s the same
//     for the inputs; moving or idle, with or without the tank controls
//   build/ci/bench/server/bench_server --benchmark_filter=Recovery
//     snapshots after a second of total loss until the player holds the whole
//     state again
//
// Every player acknowledges each snapshot it gets, one tick later, as a
// client on a short link would; the bots' seeded pattern drives them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <numeric>
#include <vector>

#include "arena_feed.h"
#include "replication/registry.h"
#include "replication/snapshot_codec.h"
#include "transport/wire.h"

namespace zk::bench {
namespace {

// The test suite's smoke run (ZARNOK_BENCH_SMOKE set) checks only that every
// case runs: a second of ticks each, not the figures' minutes.
const bool smoke = std::getenv("ZARNOK_BENCH_SMOKE") != nullptr;
const int warm_up_ticks = smoke ? 60 : 900;

uint32_t sequence_of(const std::vector<uint8_t>& body) {
  return uint32_t(body[0]) | uint32_t(body[1]) << 8 | uint32_t(body[2]) << 16 | uint32_t(body[3]) << 24;
}

void acknowledge(ArenaFeed& feed) {
  for (size_t i = 0; i < feed.players(); ++i)
    if (!feed.last_body(i).empty()) feed.set_ack(i, sequence_of(feed.last_body(i)));
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Args: players, then 1 moving without firing, 2 moving and firing as the bots
// do, 3 moving with the trigger held on every tick (each player's bullets at
// their cap, max_bullets_per_player, after the warm-up's 15 s).
void BM_Tick(benchmark::State& state) {
  const bool firing = state.range(1) >= 2;
  const bool held = state.range(1) == 3;
  ArenaFeed feed;
  feed.join(size_t(state.range(0)));
  for (int t = 0; t < warm_up_ticks; ++t) {
    feed.tick(true, firing, held);
    acknowledge(feed);
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const double seconds = feed.tick(true, firing, held);
    acknowledge(feed);
    state.SetIterationTime(seconds);
    ms.push_back(seconds * 1e3);
  }
  state.counters["tick_p50_ms"] = percentile(ms, 0.50);
  state.counters["tick_p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_Tick)
    ->Args({16, 1})
    ->Args({16, 2})
    ->Args({64, 1})
    ->Args({64, 2})
    ->Args({64, 3})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(smoke ? 60 : 1200);

// Args: players, then 0 standing still, 1 moving without firing, 2 moving and
// firing as the bots do (a third of the time: about 900 bullets in the air
// with 16 players, since each lives 15 s); then 1 where every player asks for
// the tank controls, as the client does.
void BM_Bandwidth(benchmark::State& state) {
  const bool moving = state.range(1) != 0;
  const bool firing = state.range(1) == 2;
  ArenaFeed feed;
  feed.join(size_t(state.range(0)), state.range(2) != 0 ? arena_feature_controls : 0);
  for (int t = 0; t < warm_up_ticks; ++t) {
    feed.tick(moving, firing);
    acknowledge(feed);
  }
  std::vector<double> down_per_tick;  // bits to player 0..n summed per tick, averaged over players
  double up_bits = 0;
  for (auto _ : state) {
    feed.tick(moving, firing);
    acknowledge(feed);
    double bits = 0;
    for (size_t i = 0; i < feed.players(); ++i) {
      bits += 8.0 * double(feed.down(i).bytes + feed.down(i).datagrams * udp_ipv4_overhead);
      up_bits += 8.0 * double(feed.up(i).bytes + feed.up(i).datagrams * udp_ipv4_overhead);
    }
    down_per_tick.push_back(bits / double(feed.players()));
  }
  const double seconds = double(down_per_tick.size()) / server_tick_hz;
  const double total = std::accumulate(down_per_tick.begin(), down_per_tick.end(), 0.0);
  double worst = 0, window = 0;
  for (size_t t = 0; t < down_per_tick.size(); ++t) {
    window += down_per_tick[t];
    if (t >= 60) window -= down_per_tick[t - 60];
    if (t >= 59) worst = std::max(worst, window);
  }
  state.counters["down_kbit_s"] = total / seconds / 1e3;
  state.counters["down_worst_kbit_s"] = worst / 1e3;
  state.counters["up_kbit_s"] = up_bits / double(feed.players()) / seconds / 1e3;
}
BENCHMARK(BM_Bandwidth)
    ->Args({16, 2, 0})
    ->Args({16, 1, 0})
    ->Args({16, 1, 1})
    ->Args({16, 0, 0})
    ->Args({64, 1, 0})
    ->Args({64, 1, 1})
    ->Args({64, 2, 0})
    ->Iterations(smoke ? 60 : 1800)
    ->Unit(benchmark::kMillisecond);

// Player 0's link dies for a second (nothing either way), then comes back: how
// many snapshots until what it holds is the whole state the server captured.
// Sixteen players moving, firing now and then (arg 1) or not (arg 0); with
// the bots' full fire the bodies are full and deferred records always wait,
// so no client ever holds the whole state to compare with.
void BM_Recovery(benchmark::State& state) {
  const bool firing = state.range(0) != 0;
  ArenaFeed feed;
  feed.join(16);
  const auto& registry = feed.app().world().resource<ReplicationRegistry>();
  SnapshotReceiver receiver(registry);
  auto receive = [&] {
    if (feed.last_body(0).empty()) return false;
    auto got = receiver.decode(feed.last_body(0));
    if (got && receiver.newest_sequence()) feed.set_ack(0, *receiver.newest_sequence());
    if (!got) return false;
    const SnapshotState truth = capture(feed.app().world(), registry, got->state.tick);
    return got->state == truth;
  };
  double snapshots_needed = 0;
  for (auto _ : state) {
    for (int t = 0; t < 300; ++t) {
      feed.tick(true, firing && t % 180 < 20);
      receive();
      for (size_t i = 1; i < feed.players(); ++i)
        if (!feed.last_body(i).empty()) feed.set_ack(i, sequence_of(feed.last_body(i)));
    }
    feed.set_link(0, false);
    for (int t = 0; t < 60; ++t) feed.tick(true, false);  // its snapshots are lost, its inputs too
    feed.set_link(0, true);
    int n = 0;
    for (int t = 0; t < 600; ++t) {
      feed.tick(true, false);
      if (feed.last_body(0).empty()) continue;
      ++n;
      if (receive()) break;
    }
    snapshots_needed = n;
  }
  state.counters["snapshots_to_full_state"] = snapshots_needed;
}
BENCHMARK(BM_Recovery)->Arg(0)->Arg(1)->Iterations(smoke ? 1 : 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zk::bench

BENCHMARK_MAIN();
