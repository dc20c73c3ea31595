/*
 * Connects the mixer to an SDL audio device. Opening builds the mixer first, since the callback's
 * user pointer must be in the spec SDL receives, and starts playback once the real output rate is
 * known. From there SDL's thread pulls samples through the callback until the destructor closes
 * the device.
 */
#include "audio/device.h"

#include <SDL.h>

namespace zk {

namespace {

void fill(void* user, Uint8* stream, int len) {
  static_cast<Mixer*>(user)->mix(reinterpret_cast<float*>(stream), size_t(len) / (2 * sizeof(float)));
}

}  // namespace

Result<std::unique_ptr<AudioDevice>> AudioDevice::open(SoundBank bank, int frames) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Error{std::string("no audio: ") + SDL_GetError()};
  std::unique_ptr<AudioDevice> device(new AudioDevice);
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = Uint16(frames);
  want.callback = fill;
  device->mixer_ = std::make_unique<Mixer>(std::move(bank), want.freq);
  want.userdata = device->mixer_.get();
  SDL_AudioSpec have{};
  // Only the rate may differ from what was asked, so fill can count on two float channels: 4096
  // bytes are 512 frames.
  device->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device->device_ == 0) {
    const std::string why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return Error{"no audio device: " + why};
  }
  // The device is opened paused: nothing calls the mixer yet.
  device->mixer_->set_output_rate(have.freq);
  const char* driver = SDL_GetCurrentAudioDriver();
  device->driver_ = driver ? driver : "?";
  SDL_PauseAudioDevice(device->device_, 0);
  return device;
}

AudioDevice::~AudioDevice() {
  if (device_ != 0) {
    // Stops the callback before the mixer it calls goes.
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

}  // namespace zk
