// The game server's figures, with the command in each counter's name:
//
//   build/release/bench/server/bench_server --benchmark_filter='BM_Tick/(16|64)/3'
//     tick_p50_ms, tick_p99_ms: one whole tick (inputs in, physics, the
//     per-player snapshots out) with 16 and 64 moving players, firing now and
//     then or (/3) holding the trigger; rss_mb the process's resident memory
//     at the end, senders_mb what the players' snapshot senders hold (their
//     baselines and the frames those share), deferred the changed entities a
//     body left out, per player; quiet_tick_p50_ms the ticks that send no
//     snapshot (physics and the rest, no encoding)
//   build/ci/bench/server/bench_server --benchmark_filter=Bandwidth
//     down_kbit_s (average) and down_worst_kbit_s (worst one-second window)
//     per client, UDP/IPv4 and transport headers included; up_kbit_s the same
//     for the inputs; moving or idle, with or without the tank controls
//   build/ci/bench/server/bench_server --benchmark_filter=Recovery
//     snapshots after a second of total loss until the player holds the whole
//     state again
//
// The last two arguments of Tick and Bandwidth are the round trip in ms and
// the snapshots lost in percent (seeded): a player acks each snapshot it gets
// with its next input at 0 ms, 6 ticks later at 100 ms, 12 at 200 ms
// (AckLinks); the bots' seeded pattern drives them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <numeric>
#include <vector>

#include "ack_link.h"
#include "arena_feed.h"
#include "replication/registry.h"
#include "replication/snapshot_codec.h"
#include "server/players.h"
#include "transport/wire.h"

#include <fstream>
#include <string>

namespace zk::bench {
namespace {

// The test suite's smoke run (ZARNOK_BENCH_SMOKE set) checks only that every
// case runs: a second of ticks each, not the figures' minutes.
const bool smoke = std::getenv("ZARNOK_BENCH_SMOKE") != nullptr;
const int warm_up_ticks = smoke ? 60 : 900;

uint32_t sequence_of(const std::vector<uint8_t>& body) { return AckLinks::sequence_of(body); }

// The process's resident memory now, from /proc (0 where there is none).
double rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0.0;
}

// What the players' senders hold: their own bytes, and each frame once.
double senders_mb(ArenaFeed& feed) {
  size_t bytes = 0;
  std::vector<const SnapshotFrame*> frames;
  for (const auto& [address, peer] : feed.app().world().resource<Players>().peers()) {
    if (!peer.player || !peer.player->snapshots) continue;
    bytes += peer.player->snapshots->held_bytes();
    peer.player->snapshots->held_frames(frames);
  }
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  for (const SnapshotFrame* f : frames) bytes += f->bytes();
  return double(bytes) / (1024.0 * 1024.0);
}

double mean_deferred(ArenaFeed& feed) {
  double sum = 0;
  size_t n = 0;
  for (const auto& [address, peer] : feed.app().world().resource<Players>().peers()) {
    if (!peer.player || !peer.player->snapshots) continue;
    sum += double(peer.player->snapshots->last_deferred());
    ++n;
  }
  return n ? sum / double(n) : 0.0;
}

AckLinks links_for(const benchmark::State& state, size_t players, int first) {
  return AckLinks(players, uint32_t(state.range(first)), double(state.range(first + 1)) / 100.0);
}

// What our client takes up (beside the tank controls, a case of their own):
// the game's messages and compact inputs.
constexpr uint32_t as_our_client = arena_feature_game | arena_feature_compact_inputs;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Args: players, then 1 moving without firing, 2 moving and firing as the bots
// do, 3 moving with the trigger held on every tick (each player's bullets at
// their cap, max_bullets_per_player, after the warm-up's 15 s); then the
// round trip (ms) and the snapshots lost (%).
void BM_Tick(benchmark::State& state) {
  const bool firing = state.range(1) >= 2;
  const bool held = state.range(1) == 3;
  ArenaFeed feed;
  feed.join(size_t(state.range(0)), as_our_client);
  AckLinks links = links_for(state, feed.players(), 2);
  for (int t = 0; t < warm_up_ticks; ++t) {
    feed.tick(true, firing, held);
    links.after_tick(feed);
  }
  std::vector<double> ms, quiet_ms;  // every tick; those that sent no snapshot
  double deferred = 0;
  for (auto _ : state) {
    const double seconds = feed.tick(true, firing, held);
    links.after_tick(feed);
    state.SetIterationTime(seconds);
    ms.push_back(seconds * 1e3);
    bool sent = false;
    for (size_t i = 0; i < feed.players() && !sent; ++i) sent = !feed.last_body(i).empty();
    if (!sent) quiet_ms.push_back(seconds * 1e3);
    deferred += mean_deferred(feed);
  }
  // The ticks without snapshots: what the rest of the server (physics) costs.
  if (!quiet_ms.empty()) state.counters["quiet_tick_p50_ms"] = percentile(quiet_ms, 0.50);
  state.counters["tick_p50_ms"] = percentile(ms, 0.50);
  state.counters["tick_p99_ms"] = percentile(ms, 0.99);
  state.counters["deferred"] = deferred / double(ms.size());
  state.counters["senders_mb"] = senders_mb(feed);
  state.counters["rss_mb"] = rss_mb();
}
BENCHMARK(BM_Tick)
    ->Args({16, 1, 0, 0})
    ->Args({16, 2, 0, 0})
    ->Args({16, 3, 0, 0})
    ->Args({16, 3, 100, 0})
    ->Args({16, 3, 200, 0})
    ->Args({16, 3, 100, 5})
    ->Args({64, 1, 0, 0})
    ->Args({64, 2, 0, 0})
    ->Args({64, 3, 0, 0})
    ->Args({64, 3, 100, 0})
    ->Args({64, 3, 200, 0})
    ->Args({64, 3, 100, 5})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(smoke ? 60 : 1200);

// Args: players, then 0 standing still, 1 moving without firing, 2 moving and
// firing as the bots do (a third of the time: about 900 bullets in the air
// with 16 players, since each lives 15 s); then 1 where every player asks for
// the tank controls, as the client does; then the round trip (ms) and the
// snapshots lost (%).
void BM_Bandwidth(benchmark::State& state) {
  const bool moving = state.range(1) != 0;
  const bool firing = state.range(1) == 2;
  ArenaFeed feed;
  feed.join(size_t(state.range(0)), as_our_client | (state.range(2) != 0 ? arena_feature_controls : 0));
  AckLinks links = links_for(state, feed.players(), 3);
  for (int t = 0; t < warm_up_ticks; ++t) {
    feed.tick(moving, firing);
    links.after_tick(feed);
  }
  std::vector<double> down_per_tick;  // bits to player 0..n summed per tick, averaged over players
  double up_bits = 0;
  for (auto _ : state) {
    feed.tick(moving, firing);
    links.after_tick(feed);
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
  state.counters["senders_mb"] = senders_mb(feed);
  state.counters["rss_mb"] = rss_mb();
}
BENCHMARK(BM_Bandwidth)
    ->Args({16, 2, 0, 0, 0})
    ->Args({16, 2, 0, 100, 0})
    ->Args({16, 2, 0, 200, 0})
    ->Args({16, 2, 0, 100, 5})
    ->Args({16, 1, 0, 0, 0})
    ->Args({16, 1, 0, 100, 0})
    ->Args({16, 1, 1, 0, 0})
    ->Args({16, 0, 0, 0, 0})
    ->Args({64, 1, 0, 0, 0})
    ->Args({64, 1, 1, 0, 0})
    ->Args({64, 2, 0, 0, 0})
    ->Args({64, 2, 0, 100, 0})
    ->Args({64, 2, 0, 200, 0})
    ->Args({64, 2, 0, 100, 5})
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
  feed.join(16, as_our_client);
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
