#include "audio/mixer.h"

#include <algorithm>
#include <cmath>

namespace zk {

namespace {

// A sound quieter than this is not worth a voice.
constexpr float inaudible = 0.005f;
// How far a level moves towards its target per frame: about 5 ms at 48 kHz.
constexpr float glide = 1.0f / 240.0f;

// Many loud voices at once are squeezed rather than clipped hard: a rational
// approximation of tanh (within 2.5 %, exactly ±1 from ±3 on), at a fraction
// of its cost, once per output sample.
float soft_clip(float x) {
  if (x >= 3.0f) return 1.0f;
  if (x <= -3.0f) return -1.0f;
  const float x2 = x * x;
  return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

float sample_at(const Sound& s, double position) {
  const size_t i = size_t(position);
  if (i + 1 >= s.samples.size()) return i < s.samples.size() ? s.samples[i] : 0.0f;
  const float frac = float(position - double(i));
  return s.samples[i] + (s.samples[i + 1] - s.samples[i]) * frac;
}

float looped_sample_at(const Sound& s, double position) {
  const size_t n = s.samples.size();
  const size_t i = size_t(position) % n;
  const float frac = float(position - std::floor(position));
  return s.samples[i] + (s.samples[(i + 1) % n] - s.samples[i]) * frac;
}

}  // namespace

Mixer::Mixer(SoundBank bank, int output_rate, size_t max_voices)
    : bank_(std::move(bank)), output_rate_(std::max(output_rate, 1)), voices_(std::max<size_t>(max_voices, 1)) {}

bool Mixer::play(SoundKind kind, Placement placement) {
  if (!(placement.gain >= inaudible) || size_t(kind) >= sound_kind_count) return false;
  const size_t head = head_.load(std::memory_order_relaxed);
  if (head - tail_.load(std::memory_order_acquire) >= queue_size) return false;
  queue_[head % queue_size] = Request{kind, placement};
  head_.store(head + 1, std::memory_order_release);
  return true;
}

void Mixer::set_engine(float gain, float pitch) {
  engine_gain_.store(std::clamp(gain, 0.0f, 1.0f), std::memory_order_relaxed);
  engine_pitch_.store(std::clamp(pitch, 0.25f, 4.0f), std::memory_order_relaxed);
}

void Mixer::set_volume(float volume) { volume_.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed); }

void Mixer::set_muted(bool muted) { muted_.store(muted, std::memory_order_relaxed); }

size_t Mixer::active_voices() const {
  return size_t(std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.sound != nullptr; }));
}

void Mixer::take_requests() {
  const size_t head = head_.load(std::memory_order_acquire);
  size_t tail = tail_.load(std::memory_order_relaxed);
  for (; tail != head; ++tail) start(queue_[tail % queue_size]);
  tail_.store(tail, std::memory_order_release);
}

void Mixer::start(const Request& r) {
  const Sound& sound = bank_.cues[size_t(r.kind)];
  if (sound.samples.empty()) return;
  // A free voice, or else the one heard least now (its loudness times what is
  // left of it), if this one is louder: a sound nearly done gives way first.
  Voice* slot = nullptr;
  float slot_weight = 0.0f;
  for (Voice& v : voices_) {
    if (!v.sound) {
      slot = &v;
      break;
    }
    const float weight = v.gain * float(1.0 - v.position / double(v.sound->samples.size()));
    if (!slot || weight < slot_weight) {
      slot = &v;
      slot_weight = weight;
    }
  }
  if (slot->sound && slot_weight >= r.placement.gain) return;
  const ChannelGains ch = pan_gains(r.placement.pan);
  *slot = Voice{&sound,
                0.0,
                double(sound.rate) / double(output_rate()),
                ch.left * r.placement.gain,
                ch.right * r.placement.gain,
                r.placement.gain};
}

void Mixer::mix(float* out, size_t frames) {
  take_requests();
  std::fill(out, out + frames * 2, 0.0f);
  for (Voice& v : voices_) {
    if (!v.sound) continue;
    const double end = double(v.sound->samples.size());
    for (size_t f = 0; f < frames; ++f) {
      if (v.position >= end) break;
      const float s = sample_at(*v.sound, v.position);
      out[2 * f] += s * v.left;
      out[2 * f + 1] += s * v.right;
      v.position += v.step;
    }
    if (v.position >= end) v.sound = nullptr;
  }
  const float engine_target = engine_gain_.load(std::memory_order_relaxed);
  const float step_target =
      engine_pitch_.load(std::memory_order_relaxed) * float(bank_.engine.rate) / float(output_rate());
  const float master_target = muted_.load(std::memory_order_relaxed) ? 0.0f : volume_.load(std::memory_order_relaxed);
  const bool engine = !bank_.engine.samples.empty();
  const double loop = double(bank_.engine.samples.size());
  for (size_t f = 0; f < frames; ++f) {
    engine_level_ += (engine_target - engine_level_) * glide;
    engine_step_ += (step_target - engine_step_) * glide;
    master_level_ += (master_target - master_level_) * glide;
    // Exactly silent once muted, not a tail that only tends to it.
    if (std::abs(master_level_ - master_target) < 1e-4f) master_level_ = master_target;
    if (engine && engine_level_ > 1e-4f) {
      const float s = looped_sample_at(bank_.engine, engine_position_) * engine_level_;
      out[2 * f] += s * 0.7071f;
      out[2 * f + 1] += s * 0.7071f;
    }
    if (engine) {
      engine_position_ += double(engine_step_);
      if (engine_position_ >= loop) engine_position_ -= loop;
    }
    out[2 * f] = soft_clip(out[2 * f] * master_level_);
    out[2 * f + 1] = soft_clip(out[2 * f + 1] * master_level_);
  }
}

}  // namespace zk
