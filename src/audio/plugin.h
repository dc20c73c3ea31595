// AudioPlugin: the game's sounds. It registers Events<SoundCue> (any module may
// send cues), makes the cues of today's game itself (audio/cue_detection.h),
// places each relative to the camera and plays it through the sound card, with
// the driven tank's engine looped beneath. M mutes and unmutes; the volume is
// the player's, kept in the settings file (audio/settings.h).
//
//   app.add_plugin(AudioPlugin{});                            // the windowed client
//   app.add_plugin(AudioPlugin{.open_device = false});        // headless: cues only
//
// Without a sound card (a server, a headless machine) the game runs silent and
// says so once in the log. The keys are read in PostUpdate (Last clears them);
// the rest runs in Last, after the physics has reported the frame's contacts
// and the frame's bullets have spawned.
#pragma once

#include "audio/cue_detection.h"
#include "audio/device.h"
#include "audio/sound_cue.h"
#include "engine/fwd.h"
#include "engine/schedule.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace zk {

struct AudioSet {
  static constexpr SystemSet cues{"sound cues"};  // cues found in the frame
  static constexpr SystemSet play{"sound out"};   // cues placed and handed to the mixer
};

// The player's choices.
struct AudioControls {
  float volume = 0.8f;
  bool muted = false;
  std::optional<std::filesystem::path> settings_file;  // none: the volume is not kept
};

// The sound card and its mixer; empty when there is none.
struct AudioOutput {
  std::unique_ptr<AudioDevice> device;
  size_t cues_played = 0;   // handed to the mixer
  size_t cues_dropped = 0;  // unheard (too far) or past the mixer's queue
};

struct AudioPlugin {
  bool open_device = true;
  // The settings file; unset: settings_path().
  std::optional<std::filesystem::path> settings_file;
  // The folder holding sounds/; unset: the AssetServer's root.
  std::optional<std::filesystem::path> assets_root;
  void build(App& app) const;
};

// The sounds below `root` (sounds/*.wav); a missing one stays silent, said once.
SoundBank load_sound_bank(const std::filesystem::path& root);

// Toggles AudioControls::muted on M.
void toggle_mute(World& world);
// Places the frame's cues relative to the MainCamera and gives them, the engine
// and the controls to the mixer.
struct PlaySounds {
  EventReader<SoundCue> reader;
  void operator()(World& world);
};

}  // namespace zk
