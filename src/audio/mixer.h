// The mixer: a fixed number of voices summed into interleaved stereo floats on
// the audio thread, and the engine's looped rumble beside them.
//
//   Mixer mixer(std::move(bank), 48000);
//   mixer.play(SoundKind::bounce, place_sound(at, camera));   // game thread, never waits
//   mixer.mix(out, frames);                                   // audio thread
//
// The game thread only queues requests and stores numbers; the audio thread
// takes them at the start of each mix. A request that finds every voice busy
// takes the quietest voice's place when it is louder, else it is dropped, so a
// storm of 3,000 bullets costs a full set of voices and no more.
#pragma once

#include "audio/placement.h"
#include "audio/sound_cue.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zk {

// A mono sound at its own sample rate.
struct Sound {
  std::vector<float> samples;  // -1 .. 1
  int rate = 22050;
};

struct SoundBank {
  std::array<Sound, sound_kind_count> cues;
  Sound engine;  // looped
};

inline constexpr size_t default_max_voices = 24;

class Mixer {
 public:
  Mixer(SoundBank bank, int output_rate, size_t max_voices = default_max_voices);

  // --- the game thread ---
  // Queues one sound; false when the queue is full (the request is dropped) or
  // the sound is unheard.
  bool play(SoundKind kind, Placement placement);
  // The engine's loudness (0 .. 1) and pitch (1 = as recorded).
  void set_engine(float gain, float pitch);
  void set_volume(float volume);  // 0 .. 1, the player's slider
  void set_muted(bool muted);

  // --- the audio thread ---
  // Writes `frames` interleaved stereo frames (left, right) to `out`.
  void mix(float* out, size_t frames);
  // Voices sounding after the last mix (the audio thread, or a test that mixes itself).
  size_t active_voices() const;
  size_t max_voices() const { return voices_.size(); }
  int output_rate() const { return output_rate_.load(std::memory_order_relaxed); }
  // Before the first mix (the device takes the rate it can; its thread exists by then).
  void set_output_rate(int rate) {
    if (rate > 0) output_rate_.store(rate, std::memory_order_relaxed);
  }

 private:
  struct Request {
    SoundKind kind;
    Placement placement;
  };
  struct Voice {
    const Sound* sound = nullptr;
    double position = 0.0;  // in the sound's samples
    double step = 1.0;      // sound samples per output frame
    float left = 0.0f;
    float right = 0.0f;
    float gain = 0.0f;  // as placed, for choosing whom a new voice replaces
  };
  void take_requests();
  void start(const Request& r);

  SoundBank bank_;
  std::atomic<int> output_rate_;
  std::vector<Voice> voices_;

  // One producer (the game thread), one consumer (the audio thread).
  static constexpr size_t queue_size = 256;
  std::array<Request, queue_size> queue_{};
  std::atomic<size_t> head_{0};  // next to write, game thread
  std::atomic<size_t> tail_{0};  // next to read, audio thread

  std::atomic<float> engine_gain_{0.0f};
  std::atomic<float> engine_pitch_{1.0f};
  std::atomic<float> volume_{1.0f};
  std::atomic<bool> muted_{false};

  // The audio thread's own: the engine's place in its loop, and the levels it
  // glides from so that a change never clicks.
  double engine_position_ = 0.0;
  float engine_level_ = 0.0f;
  float engine_step_ = 1.0f;
  float master_level_ = 1.0f;
};

}  // namespace zk
