/*
 * Wires the audio systems into the app. Building the plugin reads the saved volume, opens the
 * device with its sound bank and inserts the resources the systems share. In post_update the
 * engine's noise and the mute key are handled; in last the detectors write SoundCue events, which
 * are then handed to the mixer along with volume, mute and engine level. When no device opens,
 * AudioOutput is still inserted, only empty, and the systems are registered all the same.
 */
#include "audio/plugin.h"

#include "assets/assets.h"
#include "audio/placement.h"
#include "audio/settings.h"
#include "audio/wav.h"
#include "base/log.h"
#include "camera/camera.h"
#include "engine/app.h"
#include "engine/input.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "replication/registry.h"
#include "replication/snapshot_state.h"
#include "tank/replication.h"
#include "tank/tank_physics.h"
#include "weapons/bullet.h"
#include "weapons/gun.h"

namespace zk {

// A file that cannot be loaded leaves its Sound without samples, which the mixer skips, so one bad
// file silences one sound only. sound_files has to follow the order of SoundKind, as the mixer
// finds a cue by the kind's number.
SoundBank load_sound_bank(const std::filesystem::path& root) {
  SoundBank bank;
  auto load = [&](const char* file, Sound& into) {
    auto sound = load_wav(root / file);
    if (sound) into = std::move(sound).value();
    else log::warn("audio: {}; that sound stays silent", sound.error().message);
  };
  for (size_t i = 0; i < sound_kind_count; ++i) load(sound_files[i], bank.cues[i]);
  load(engine_loop_file, bank.engine);
  return bank;
}

void AudioPlugin::build(App& app) const {
  World& world = app.world();
  AudioControls controls;
  // With no path from either source the volume keeps its default, and later changes are not
  // written to disk.
  controls.settings_file = settings_file ? settings_file : settings_path();
  if (controls.settings_file) controls.volume = read_volume(SettingsFile::read(*controls.settings_file));
  AudioOutput output;
  if (open_device) {
    std::filesystem::path root = assets_root                         ? *assets_root
                                 : world.has_resource<AssetServer>() ? world.resource<AssetServer>().root()
                                                                     : AssetServer::default_root();
    auto device = AudioDevice::open(load_sound_bank(root));
    if (device) {
      output.device = std::move(device).value();
      log::info("audio: playing through SDL's {} driver at {} Hz", output.device->driver(),
                output.device->mixer().output_rate());
    } else {
      log::info("audio: {}; the game plays silent", device.error().message);
    }
  }
  app.insert_resource(std::move(controls));
  app.insert_resource(std::move(output));
  app.insert_resource(EngineNoise{});
  app.add_event<SoundCue>();

  app.add_system(Stage::last, "cue_new_bullets", cue_new_bullets)
      .in_set(AudioSet::cues)
      .reads<Bullet, Replicated, ReplicationRegistry, GlobalTransform, ShootableGun, Tank, Controllable, PlayerNumber>()
      .writes<Events<SoundCue>, HeardBullet>();
  app.add_system(Stage::last, "cue_bullet_contacts", CueBulletContacts{})
      .in_set(AudioSet::cues)
      .after(cue_new_bullets)
      .reads<Events<CollisionEvent>, Bullet, Tank, GlobalTransform, Transform>()
      .writes<Events<SoundCue>>();
  app.add_system(Stage::last, "cue_remote_bounces", cue_remote_bounces)
      .in_set(AudioSet::cues)
      .after("cue_bullet_contacts")
      .reads<Replicated, ReplicationRegistry, Transform, Bullet>()
      .writes<Events<SoundCue>, HeardHeading>();
  // The keys are read before Last clears them.
  app.add_system(Stage::post_update, "update_engine_noise", update_engine_noise)
      .in_set(AudioSet::cues)
      .reads<ButtonInput<KeyCode>, Tank, Controllable, TankPhysics, TankControls, Velocity>()
      .writes<EngineNoise>();
  app.add_system(Stage::post_update, "toggle_mute", toggle_mute)
      .in_set(AudioSet::cues)
      .reads<ButtonInput<KeyCode>>()
      .writes<AudioControls>();
  // Runs after the whole cues set, so a cue sent in this stage is played in the same frame.
  app.add_system(Stage::last, "play_sounds", PlaySounds{})
      .in_set(AudioSet::play)
      .after(AudioSet::cues)
      .reads<Events<SoundCue>, EngineNoise, AudioControls, MainCamera, GlobalTransform>()
      .writes<AudioOutput>();
}

void toggle_mute(World& world) {
  if (!world.resource<ButtonInput<KeyCode>>().just_pressed(KeyCode::m)) return;
  auto& controls = world.resource<AudioControls>();
  controls.muted = !controls.muted;
  log::info("audio: {}", controls.muted ? "muted" : "unmuted");
}

void PlaySounds::operator()(World& world) {
  auto& output = world.resource<AudioOutput>();
  // Read before the device check, so the reader moves on in a silent game too.
  auto cues = reader.read(world.resource<Events<SoundCue>>());
  if (!output.device) return;
  Mixer& mixer = output.device->mixer();
  const auto& controls = world.resource<AudioControls>();
  mixer.set_volume(controls.volume);
  mixer.set_muted(controls.muted);
  const EngineNoise& engine = world.resource<EngineNoise>();
  mixer.set_engine(engine.gain, engine.pitch);
  // Without a main camera the world origin listens.
  glm::vec2 listener(0.0f);
  world.view<const MainCamera, const GlobalTransform>().each(
      [&](const MainCamera&, const GlobalTransform& g) { listener = glm::vec2(g.translation()); });
  for (const SoundCue& cue : cues) {
    // The mixer also refuses sounds too faint to hear, so cues_dropped counts distant ones as well
    // as those that met a full queue. At 2450 px the gain is (150 / 2150)² ≈ 0.0049, under the
    // mixer's 0.005 limit. A cue counted as played may still find no voice later on the audio
    // thread.
    if (mixer.play(cue.kind, place_sound(cue.position, listener))) ++output.cues_played;
    else ++output.cues_dropped;
  }
}

}  // namespace zk
