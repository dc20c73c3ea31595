// The mixer and where sounds sit: the voice cap under a storm of cues, the
// quietest voice giving way, pan and fall-off, mute and the engine's loop.
#include "audio/mixer.h"
#include "audio/placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace zk {
namespace {

constexpr int rate = 48000;

// A second-long tone for every cue kind, and a looped tone for the engine.
Sound tone(float hz, float seconds, int at_rate = rate) {
  Sound s;
  s.rate = at_rate;
  s.samples.resize(size_t(seconds * float(at_rate)));
  for (size_t i = 0; i < s.samples.size(); ++i)
    s.samples[i] = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * hz * float(i) / float(at_rate));
  return s;
}
SoundBank tones() {
  SoundBank bank;
  for (Sound& s : bank.cues) s = tone(440.0f, 1.0f);
  bank.engine = tone(100.0f, 0.5f);
  return bank;
}

struct Levels {
  float left = 0.0f;
  float right = 0.0f;
};
Levels rms(const std::vector<float>& out) {
  double l = 0, r = 0;
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    l += double(out[i]) * double(out[i]);
    r += double(out[i + 1]) * double(out[i + 1]);
  }
  const double n = double(out.size() / 2);
  return {float(std::sqrt(l / n)), float(std::sqrt(r / n))};
}
std::vector<float> mix(Mixer& m, size_t frames = 512) {
  std::vector<float> out(frames * 2);
  m.mix(out.data(), frames);
  return out;
}

TEST(Mixer, AStormOfCuesSoundsNoMoreVoicesThanTheCap) {
  Mixer m(tones(), rate, 16);
  size_t queued = 0;
  // 3,000 bullets in one frame, then another frame's worth while they play.
  for (int frame = 0; frame < 2; ++frame) {
    for (int i = 0; i < 1500; ++i) queued += m.play(SoundKind::assault_shot, {0.5f, 0.0f}) ? 1 : 0;
    mix(m);
    EXPECT_EQ(m.active_voices(), 16u);
  }
  EXPECT_LT(queued, 3000u) << "the queue is bounded: the rest are dropped before the audio thread";
  // Loud but bounded: the sum of sixteen voices is squeezed under full scale.
  const std::vector<float> out = mix(m);
  for (float v : out) ASSERT_LE(std::abs(v), 1.0f);
}

TEST(Mixer, ANewLouderSoundTakesTheQuietestVoiceAndAQuieterOneIsDropped) {
  Mixer m(tones(), rate, 2);
  m.set_volume(1.0f);
  m.play(SoundKind::bounce, {0.1f, -1.0f});  // faint, all left
  m.play(SoundKind::bounce, {0.1f, -1.0f});
  mix(m, 64);
  // A quieter one than both finds no voice: still nothing on the right.
  m.play(SoundKind::bounce, {0.05f, 1.0f});
  EXPECT_LT(rms(mix(m)).right, 1e-4f);
  // A loud one on the right replaces a faint one on the left.
  m.play(SoundKind::tank_hit, {1.0f, 1.0f});
  const Levels after = rms(mix(m));
  EXPECT_EQ(m.active_voices(), 2u);
  EXPECT_GT(after.right, 5.0f * after.left);
}

TEST(Mixer, ASoundToOneSideIsLouderInThatEar) {
  struct Case {
    float pan;
    bool left_louder;
  };
  for (const Case c : {Case{-0.8f, true}, Case{0.8f, false}}) {
    Mixer m(tones(), rate);
    m.play(SoundKind::bounce, {1.0f, c.pan});
    const Levels l = rms(mix(m, 2048));
    EXPECT_EQ(l.left > l.right, c.left_louder) << "pan " << c.pan << ": " << l.left << " / " << l.right;
    EXPECT_GT(std::max(l.left, l.right), 2.0f * std::min(l.left, l.right));
  }
  Mixer centred(tones(), rate);
  centred.play(SoundKind::bounce, {1.0f, 0.0f});
  const Levels c = rms(mix(centred, 2048));
  EXPECT_NEAR(c.left, c.right, 1e-4f);
}

TEST(Mixer, MutedOrAtZeroVolumeItIsSilentAndUnmutedItPlaysAgain) {
  Mixer m(tones(), rate);
  m.set_muted(true);
  m.set_engine(1.0f, 1.0f);
  m.play(SoundKind::destroyed, {1.0f, 0.0f});
  mix(m, 4800);  // the level glides down within a few ms
  const std::vector<float> muted = mix(m, 4800);
  EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](float v) { return v == 0.0f; }));
  m.set_muted(false);
  mix(m, 4800);
  EXPECT_GT(rms(mix(m, 4800)).left, 0.05f);
  m.set_volume(0.0f);
  mix(m, 4800);
  const std::vector<float> zero = mix(m, 4800);
  EXPECT_TRUE(std::all_of(zero.begin(), zero.end(), [](float v) { return v == 0.0f; }));
}

// Zero crossings per second of the left channel: the engine's pitch.
double crossings_per_second(const std::vector<float>& out) {
  int n = 0;
  for (size_t i = 2; i < out.size(); i += 2) n += (out[i - 2] < 0.0f) != (out[i] < 0.0f) ? 1 : 0;
  return double(n) / (double(out.size() / 2) / rate);
}

TEST(Mixer, TheEngineLoopsAtItsPitchAndIsSilentWithoutGain) {
  Mixer m(tones(), rate);
  EXPECT_EQ(rms(mix(m, 4800)).left, 0.0f) << "no engine gain: nothing";
  m.set_engine(0.8f, 1.0f);
  mix(m, 4800);
  const double at_one = crossings_per_second(mix(m, 48000));  // a second: the 0.5 s loop twice
  EXPECT_NEAR(at_one, 200.0, 10.0);                           // 100 Hz, two crossings a cycle
  m.set_engine(0.8f, 1.5f);
  mix(m, 4800);
  EXPECT_NEAR(crossings_per_second(mix(m, 48000)), 300.0, 15.0);
}

TEST(Mixer, ASoundAtAnotherRateKeepsItsPitch) {
  SoundBank bank;
  bank.cues[size_t(SoundKind::bounce)] = tone(1000.0f, 1.0f, 22050);
  Mixer m(std::move(bank), rate);
  m.play(SoundKind::bounce, {1.0f, 0.0f});
  EXPECT_NEAR(crossings_per_second(mix(m, 24000)), 2000.0, 40.0);
}

TEST(Placement, LoudnessFallsWithDistanceAndPanFollowsTheSide) {
  const glm::vec2 camera{100.0f, -50.0f};
  const Hearing h;
  struct Case {
    glm::vec2 offset;
    float gain_min, gain_max, pan;
  };
  const Case cases[] = {
      {{0, 0}, 1.0f, 1.0f, 0.0f},                                        // on the camera
      {{0, h.full_radius}, 1.0f, 1.0f, 0.0f},                            // straight up, at the edge of full loudness
      {{h.full_radius + 10, 0}, 0.95f, 0.999f, 0.46f},                   // just past it, to the right
      {{-(h.silent_radius + h.full_radius) / 2, 0}, 0.2f, 0.3f, -1.0f},  // half way out: a quarter (squared)
      {{0, -h.silent_radius}, 0.0f, 0.0f, 0.0f},                         // at the edge of hearing
      {{5000, 5000}, 0.0f, 0.0f, 1.0f},                                  // far away
  };
  for (const Case& c : cases) {
    const Placement p = place_sound(camera + c.offset, camera, h);
    EXPECT_GE(p.gain, c.gain_min) << c.offset.x << "," << c.offset.y;
    EXPECT_LE(p.gain, c.gain_max) << c.offset.x << "," << c.offset.y;
    EXPECT_NEAR(p.pan, c.pan, 0.01f) << c.offset.x << "," << c.offset.y;
  }
  // Farther is never louder.
  float last = 2.0f;
  for (float d = 0.0f; d < 3000.0f; d += 50.0f) {
    const float g = place_sound(camera + glm::vec2(d, d), camera, h).gain;
    EXPECT_LE(g, last);
    last = g;
  }
  EXPECT_EQ(place_sound({NAN, 0.0f}, camera, h).gain, 0.0f);
}

TEST(Placement, PanKeepsThePowerOfBothChannels) {
  for (float pan : {-1.0f, -0.5f, 0.0f, 0.3f, 1.0f, 7.0f}) {
    const ChannelGains g = pan_gains(pan);
    EXPECT_NEAR(g.left * g.left + g.right * g.right, 1.0f, 1e-5f) << pan;
  }
  EXPECT_NEAR(pan_gains(-1.0f).right, 0.0f, 1e-6f);
  EXPECT_NEAR(pan_gains(1.0f).left, 0.0f, 1e-6f);
}

}  // namespace
}  // namespace zk
