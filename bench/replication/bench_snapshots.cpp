// Snapshot encoding per client, 16 and 64 players in steady play, acks three
// snapshots late. Baseline: writing every field fixed-width (a naive full
// snapshot, no choice, no delta). Counters: body bytes per snapshot.
#include "replication/snapshot_codec.h"

#include "replication/arena.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace zk {
namespace {

constexpr size_t budget = 1168;
constexpr int states_kept = 256;

// A run of captured states of one arena after it has settled.
std::vector<SnapshotState> captured_run(int players, testing::ReplicatedArena*& arena_out) {
  // The map keeps the arena alive after return, since callers hold a pointer to it and build
  // codecs on its registry. Another call with the same player count replaces that arena, so the
  // earlier pointer must be out of use by then.
  static std::map<int, std::unique_ptr<testing::ReplicatedArena>> arenas;
  auto& arena = arenas[players];
  arena = std::make_unique<testing::ReplicatedArena>(uint32_t(players));
  arena->size = players > 16 ? 6000.0f : 3000.0f;
  for (int p = 0; p < players; ++p) arena->spawn_tank(uint16_t(p));
  for (int i = 0; i < 90; ++i) arena->step(1.0f / 30, 2);
  std::vector<SnapshotState> states;
  for (int i = 0; i < states_kept; ++i) {
    arena->step(1.0f / 30, 2);
    states.push_back(capture(arena->world, arena->registry, arena->tick));
  }
  arena_out = arena.get();
  return states;
}

void BM_encode(benchmark::State& st) {
  testing::ReplicatedArena* arena = nullptr;
  const auto states = captured_run(int(st.range(0)), arena);
  SnapshotSender sender(arena->registry);
  size_t bytes = 0, i = 0;
  for (auto _ : st) {
    // The sequence the coming encode will use, so the ack trails it by three: snapshot 4 acks 1,
    // and the first three go without an ack.
    const uint32_t next = sender.last_sequence() + 1;
    // Sequences keep climbing while the 256 states repeat, so after the last state the run jumps
    // back to the first.
    auto body = sender.encode(states[i++ % states.size()], next > 3 ? std::optional(next - 3) : std::nullopt, budget,
                              {1500, 1500});
    bytes += body.size();
    benchmark::DoNotOptimize(body.data());
  }
  st.counters["bytes/snapshot"] = double(bytes) / double(st.iterations());
  st.counters["entities"] = double(states[0].entities.size());
}
BENCHMARK(BM_encode)->Arg(16)->Arg(64);

void BM_decode(benchmark::State& st) {
  testing::ReplicatedArena* arena = nullptr;
  const auto states = captured_run(int(st.range(0)), arena);
  SnapshotSender sender(arena->registry);
  std::vector<std::vector<uint8_t>> bodies;
  // Encoded once, outside the timed loop. The first body has no ack and body i is given ack i, so
  // with numbering from 1 each acks the one just before it.
  for (size_t i = 0; i < states.size(); ++i)
    bodies.push_back(sender.encode(states[i], i > 0 ? std::optional(uint32_t(i)) : std::nullopt, budget, {1500, 1500}));
  for (auto _ : st) {
    // A fresh receiver for each pass, because the bodies form one run from the first; one
    // iteration therefore decodes all 256.
    SnapshotReceiver receiver(arena->registry);
    for (const auto& b : bodies) benchmark::DoNotOptimize(receiver.decode(b).ok());
  }
  st.counters["snapshots"] = benchmark::Counter(double(st.iterations() * bodies.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_decode)->Arg(16)->Arg(64);

// The baseline: every field of every entity, fixed width, each snapshot.
void BM_fixed_width_full(benchmark::State& st) {
  testing::ReplicatedArena* arena = nullptr;
  const auto states = captured_run(int(st.range(0)), arena);
  std::vector<uint8_t> out;
  size_t bytes = 0, i = 0;
  for (auto _ : st) {
    out.clear();
    for (const EntityState& e : states[i++ % states.size()].entities) {
      const auto* id = reinterpret_cast<const uint8_t*>(&e.net_id);
      // Six bytes from net_id on take in the kind only while it follows directly in EntityState.
      // With 4 bytes per value, an entity with 5 fields adds 6 + 20 = 26 bytes.
      out.insert(out.end(), id, id + 6);  // net id, kind
      const auto* v = reinterpret_cast<const uint8_t*>(e.values.data());
      out.insert(out.end(), v, v + 4 * e.field_count);
    }
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  st.counters["bytes/snapshot"] = double(bytes) / double(st.iterations());
}
BENCHMARK(BM_fixed_width_full)->Arg(16)->Arg(64);

}  // namespace
}  // namespace zk

BENCHMARK_MAIN();
