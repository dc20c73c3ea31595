// The game's sounds, synthesised: every file under assets/sounds/, drawn from
// sines, filtered noise and envelopes with a fixed seed, so that the same code
// gives the same bytes.
#pragma once

#include "audio/mixer.h"

#include <functional>
#include <string>
#include <vector>

namespace zk::sounds {

inline constexpr int sound_rate = 22050;

struct SoundAsset {
  std::string path;  // below assets/, e.g. "sounds/bounce.wav"
  std::function<Sound()> make;
  bool looped = false;
};

// Every sound the game loads, in a fixed order.
const std::vector<SoundAsset>& all_sounds();

}  // namespace zk::sounds
