// What the game asks to hear: a cue of a kind at a place in the world. Any
// module may write one (`world.resource<Events<SoundCue>>().send(...)`); the
// audio plugin places it relative to the camera and plays it, or drops it when
// too many sounds already play.
#pragma once

#include <glm/vec2.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

namespace zk {

enum class SoundKind : uint8_t {
  assault_shot,  // the assault gun (and every gun of the shared arena)
  heavy_shot,    // the heavy tank's pair
  bounce,        // a bullet off a box, a panel or a wall
  tank_hit,      // a bullet meeting a tank
  bullets_meet,  // two bullets meeting
  destroyed,     // a tank destroyed (no module sends it yet)
  respawn,       // a tank back in the arena (no module sends it yet)
};
inline constexpr size_t sound_kind_count = 7;

struct SoundCue {
  SoundKind kind = SoundKind::bounce;
  glm::vec2 position{0.0f};  // world pixels
};

// The committed file of each kind, below the assets folder, and the engine's loop.
inline constexpr std::array<const char*, sound_kind_count> sound_files{
    "sounds/assault_shot.wav", "sounds/heavy_shot.wav", "sounds/bounce.wav",  "sounds/tank_hit.wav",
    "sounds/bullets_meet.wav", "sounds/destroyed.wav",  "sounds/respawn.wav",
};
inline constexpr const char* engine_loop_file = "sounds/engine_loop.wav";

}  // namespace zk
