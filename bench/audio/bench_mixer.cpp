// The mixer's cost on the audio thread with 64 players firing: each callback
// (512 frames, 10.7 ms at 48 kHz) takes that callback's share of 64 assault
// guns' shots (10 a second each) and as many bounces, placed around the
// camera, then mixes. `audio_s_per_cpu_s` is how many seconds of sound one
// second of CPU mixes: its inverse is the share of a core the mixer costs.
// Baseline: the same storm with no voice cap (every cue its own voice).
#include "audio/mixer.h"
#include "audio/placement.h"
#include "audio/plugin.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace zk {
namespace {

constexpr int rate = 48000;
constexpr size_t frames = 512;
constexpr int players = 64;
constexpr double shots_per_second = 10.0;  // the assault gun's cooldown

const SoundBank& bank() {
  static const SoundBank b = load_sound_bank(ZK_ASSETS_DIR);
  return b;
}

void storm(benchmark::State& state, size_t max_voices) {
  Mixer mixer(bank(), rate, max_voices);
  mixer.set_engine(0.4f, 1.2f);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> where(-1500.0f, 1500.0f);
  std::vector<float> out(frames * 2);
  const double cues_per_callback = players * shots_per_second * double(frames) / rate;
  double owed = 0.0;
  for (auto _ : state) {
    owed += cues_per_callback;
    for (; owed >= 1.0; owed -= 1.0) {
      mixer.play(SoundKind::assault_shot, place_sound({where(rng), where(rng)}, {0.0f, 0.0f}));
      mixer.play(SoundKind::bounce, place_sound({where(rng), where(rng)}, {0.0f, 0.0f}));
    }
    mixer.mix(out.data(), frames);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["voices"] = double(mixer.active_voices());
  state.counters["audio_s_per_cpu_s"] =
      benchmark::Counter(double(state.iterations()) * double(frames) / rate, benchmark::Counter::kIsRate);
}

void BM_MixCallback_64PlayersFiring(benchmark::State& state) { storm(state, default_max_voices); }
BENCHMARK(BM_MixCallback_64PlayersFiring);

// Baseline: room for every cue.
void BM_MixCallback_64PlayersFiring_NoCap(benchmark::State& state) { storm(state, 4096); }
BENCHMARK(BM_MixCallback_64PlayersFiring_NoCap);

// The game thread's side: placing and queuing one cue (the queue is drained
// by a mix every 256 cues, as the audio thread would).
void BM_PlaceAndQueueCue(benchmark::State& state) {
  Mixer mixer(bank(), rate);
  std::vector<float> out(64 * 2);
  size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mixer.play(SoundKind::bounce, place_sound({float(n % 900), 300.0f}, {0.0f, 0.0f})));
    if (++n % 256 == 0) mixer.mix(out.data(), 64);
  }
}
BENCHMARK(BM_PlaceAndQueueCue);

}  // namespace
}  // namespace zk

BENCHMARK_MAIN();
