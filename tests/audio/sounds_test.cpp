// The generated sounds: every file the game plays, short, heard, not clipped,
// the engine's loop seamless, and the committed assets/sounds/ in step with the
// generator.
#include "sounds.h"
#include "audio/sound_cue.h"
#include "audio/wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace zk::sounds {
namespace {

std::vector<uint8_t> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Sounds, EveryCueKindAndTheEngineHaveAGeneratedFile) {
  std::set<std::string> made;
  for (const SoundAsset& a : all_sounds()) made.insert(a.path);
  for (const char* f : sound_files) EXPECT_TRUE(made.count(f)) << f;
  EXPECT_TRUE(made.count(engine_loop_file));
  EXPECT_EQ(made.size(), sound_kind_count + 1);
}

TEST(Sounds, EachIsShortHeardAndNeverClipped) {
  for (const SoundAsset& a : all_sounds()) {
    const Sound s = a.make();
    const float seconds = float(s.samples.size()) / float(s.rate);
    EXPECT_GT(seconds, 0.05f) << a.path;
    EXPECT_LT(seconds, 1.5f) << a.path;
    float peak = 0.0f;
    double energy = 0.0;
    for (float v : s.samples) {
      peak = std::max(peak, std::abs(v));
      energy += double(v) * double(v);
    }
    EXPECT_LE(peak, 1.0f) << a.path;
    EXPECT_GT(std::sqrt(energy / double(s.samples.size())), 0.02) << a.path << " is nearly silent";
    if (!a.looped) {
      // It starts at once (a shot heard late is a shot heard wrong) and ends at rest.
      float early = 0.0f;
      for (size_t i = 0; i < size_t(s.rate / 100); ++i) early = std::max(early, std::abs(s.samples[i]));
      EXPECT_GT(early, 0.05f) << a.path << " is silent for its first 10 ms";
      EXPECT_LT(std::abs(s.samples.back()), 0.01f) << a.path;
    }
  }
}

TEST(Sounds, TheEngineLoopEndsWhereItStarts) {
  for (const SoundAsset& a : all_sounds()) {
    if (!a.looped) continue;
    const Sound s = a.make();
    // The step across the seam is no larger than the loop's largest step.
    float largest = 0.0f;
    for (size_t i = 1; i < s.samples.size(); ++i)
      largest = std::max(largest, std::abs(s.samples[i] - s.samples[i - 1]));
    EXPECT_LE(std::abs(s.samples.front() - s.samples.back()), largest * 1.01f) << a.path;
  }
}

TEST(Sounds, TheCommittedFilesAreWhatTheGeneratorMakes) {
  for (const SoundAsset& a : all_sounds()) {
    const std::filesystem::path p = std::filesystem::path(ZK_COMMITTED_ASSETS_DIR) / a.path;
    const std::vector<uint8_t> committed = file_bytes(p);
    ASSERT_FALSE(committed.empty()) << p << " is missing: run zarnok-make-sounds";
    EXPECT_TRUE(committed == encode_wav(a.make()))
        << p << " differs from the generator's output: run zarnok-make-sounds";
    const auto decoded = decode_wav(committed);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->rate, sound_rate);
  }
}

}  // namespace
}  // namespace zk::sounds
