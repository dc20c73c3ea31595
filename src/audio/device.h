// The sound card, through SDL's own audio: a stream of stereo floats that SDL's
// audio thread asks the mixer for. Opening fails without a device (a server, a
// headless machine); the game then plays silent.
#pragma once

#include "audio/mixer.h"
#include "base/result.h"

#include <memory>
#include <string>

namespace zk {

class AudioDevice {
 public:
  // Opens the default output and starts it; the mixer is built for the rate
  // the device took. `frames` per callback sets the latency (512 at 48 kHz: 11 ms).
  static Result<std::unique_ptr<AudioDevice>> open(SoundBank bank, int frames = 512);
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  Mixer& mixer() { return *mixer_; }
  const std::string& driver() const { return driver_; }

 private:
  AudioDevice() = default;
  std::unique_ptr<Mixer> mixer_;
  unsigned device_ = 0;
  std::string driver_;
};

}  // namespace zk
