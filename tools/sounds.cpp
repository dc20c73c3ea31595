#include "sounds.h"

#include "audio/sound_cue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace zk::sounds {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

// A small deterministic noise source (xorshift32): the same sounds on every machine.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed ? seed : 1u) {}
  float next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return float(state_) / 2147483648.0f - 1.0f;
  }

 private:
  uint32_t state_;
};

// One-pole low-pass, `cutoff` in Hz.
class LowPass {
 public:
  explicit LowPass(float cutoff) : a_(1.0f - std::exp(-two_pi * cutoff / float(sound_rate))) {}
  float operator()(float x) { return y_ += a_ * (x - y_); }
  void set(float cutoff) { a_ = 1.0f - std::exp(-two_pi * cutoff / float(sound_rate)); }

 private:
  float a_;
  float y_ = 0.0f;
};

Sound of_length(float seconds) {
  Sound s;
  s.rate = sound_rate;
  s.samples.resize(size_t(seconds * float(sound_rate)));
  return s;
}

float time_of(size_t i) { return float(i) / float(sound_rate); }

// Brings the loudest sample to `peak` and fades the last few ms, so that no sound ends in a click.
Sound finished(Sound s, float peak) {
  float top = 0.0f;
  for (float v : s.samples) top = std::max(top, std::abs(v));
  if (top > 0.0f)
    for (float& v : s.samples) v *= peak / top;
  const size_t fade = std::min<size_t>(s.samples.size(), sound_rate / 200);
  for (size_t i = 0; i < fade; ++i) s.samples[s.samples.size() - 1 - i] *= float(i) / float(fade);
  return s;
}

// A gun's report: a crack of bright noise over a falling thump.
Sound shot(float thump_from, float thump_to, float seconds, float crack_cutoff, uint32_t seed) {
  Sound s = of_length(seconds);
  Noise noise(seed);
  LowPass crack(crack_cutoff), body(900.0f);
  float phase = 0.0f;
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const float t = time_of(i);
    const float f = thump_to + (thump_from - thump_to) * std::exp(-t * 30.0f);
    phase += two_pi * f / float(sound_rate);
    const float attack = std::min(1.0f, t * 2000.0f);
    const float n = noise.next();
    s.samples[i] = attack * (0.9f * crack(n) * std::exp(-t * 60.0f) + 0.5f * body(n) * std::exp(-t * 14.0f) +
                             0.8f * std::sin(phase) * std::exp(-t * 18.0f));
  }
  return finished(std::move(s), 0.9f);
}

// Struck metal: a few inharmonic partials, each dying at its own rate, over a click.
Sound ring(std::initializer_list<float> partials, float seconds, float decay, float click, uint32_t seed) {
  Sound s = of_length(seconds);
  Noise noise(seed);
  LowPass tick(6000.0f);
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const float t = time_of(i);
    float v = click * tick(noise.next()) * std::exp(-t * 200.0f);
    float k = 1.0f;
    for (float f : partials) {
      v += std::sin(two_pi * f * t) * std::exp(-t * decay * k) / k;
      k += 0.6f;
    }
    s.samples[i] = v * std::min(1.0f, t * 3000.0f);
  }
  return finished(std::move(s), 0.8f);
}

Sound bounce() { return ring({1870.0f, 2730.0f, 4110.0f}, 0.14f, 40.0f, 1.5f, 11); }
Sound tank_hit() {
  Sound metal = ring({310.0f, 687.0f, 1123.0f, 1650.0f}, 0.32f, 12.0f, 2.5f, 23);
  // A dull knock beneath the clang.
  Noise noise(29);
  LowPass knock(500.0f);
  for (size_t i = 0; i < metal.samples.size(); ++i)
    metal.samples[i] += 1.2f * knock(noise.next()) * std::exp(-time_of(i) * 25.0f);
  return finished(std::move(metal), 0.85f);
}
Sound bullets_meet() { return ring({3150.0f, 4480.0f}, 0.09f, 60.0f, 1.0f, 31); }

// An explosion: low-passed noise whose cutoff falls as it dies, over a rumble.
Sound destroyed() {
  Sound s = of_length(1.3f);
  Noise noise(41);
  LowPass blast(3000.0f), rumble(120.0f);
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const float t = time_of(i);
    blast.set(200.0f + 2800.0f * std::exp(-t * 4.0f));
    const float n = noise.next();
    s.samples[i] =
        std::min(1.0f, t * 400.0f) * (blast(n) * std::exp(-t * 3.0f) + 3.0f * rumble(n) * std::exp(-t * 2.0f));
  }
  return finished(std::move(s), 0.95f);
}

// Back in the arena: a soft rising chord.
Sound respawn() {
  Sound s = of_length(0.7f);
  float p1 = 0.0f, p2 = 0.0f;
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const float t = time_of(i);
    const float f = 330.0f * std::pow(2.0f, t * 1.5f);
    p1 += two_pi * f / float(sound_rate);
    p2 += two_pi * f * 1.5f / float(sound_rate);
    const float env = std::min(1.0f, t * 12.0f) * std::exp(-t * 3.0f);
    s.samples[i] = env * (std::sin(p1) + 0.5f * std::sin(p2));
  }
  return finished(std::move(s), 0.7f);
}

// The engine: half a second of a firing rhythm on a low fundamental. Every
// frequency makes whole cycles in the loop, so its end meets its start.
Sound engine_loop() {
  constexpr float seconds = 0.5f;
  Sound s = of_length(seconds);
  const size_t n = s.samples.size();
  for (size_t i = 0; i < n; ++i) {
    const float x = float(i) / float(n);  // 0 .. 1 around the loop
    float v = 0.0f;
    const float fundamental = 28.0f;  // cycles in the loop: 56 Hz
    for (int h = 1; h <= 6; ++h) v += std::sin(two_pi * fundamental * float(h) * x + float(h)) / float(h);
    // The cylinders' beat, 14 a loop (28 Hz).
    const float beat = 0.6f + 0.4f * std::sin(two_pi * 14.0f * x);
    s.samples[i] = v * beat;
  }
  float top = 0.0f;
  for (float v : s.samples) top = std::max(top, std::abs(v));
  for (float& v : s.samples) v *= 0.8f / top;
  return s;
}

}  // namespace

const std::vector<SoundAsset>& all_sounds() {
  static const std::vector<SoundAsset> sounds = [] {
    std::vector<SoundAsset> v;
    auto file = [](SoundKind k) { return std::string(sound_files[size_t(k)]); };
    v.push_back({file(SoundKind::assault_shot), [] { return shot(180.0f, 70.0f, 0.22f, 5000.0f, 3); }});
    v.push_back({file(SoundKind::heavy_shot), [] { return shot(110.0f, 40.0f, 0.45f, 2500.0f, 5); }});
    v.push_back({file(SoundKind::bounce), bounce});
    v.push_back({file(SoundKind::tank_hit), tank_hit});
    v.push_back({file(SoundKind::bullets_meet), bullets_meet});
    v.push_back({file(SoundKind::destroyed), destroyed});
    v.push_back({file(SoundKind::respawn), respawn});
    v.push_back({engine_loop_file, engine_loop, true});
    return v;
  }();
  return sounds;
}

}  // namespace zk::sounds
