// The cues the game makes today, found from what other modules already do: a
// bullet appearing is a shot (the local guns, the own predicted shots and the
// others' bullets as the shared arena shows them), a bullet's contact is a
// bounce, a hit on a tank or two bullets meeting, and the driven tank's throttle
// and speed are its engine. Each system writes Events<SoundCue> (the engine: the
// EngineNoise resource) and knows nothing of the sound card.
#pragma once

#include "engine/events.h"
#include "engine/fwd.h"
#include "physics/components.h"

#include <cstddef>

namespace zk {

// Marks a bullet whose shot has been heard (or let pass unheard).
struct HeardBullet {};

// At most this many shots a frame: a join into a busy arena shows every flying
// bullet at once, which is no volley.
inline constexpr size_t max_shot_cues_per_frame = 8;
// A gun this close to a new bullet fired it (the muzzle is about 70 px from the gun).
inline constexpr float muzzle_reach = 160.0f;

// Sends a shot for each bullet not heard before, of the gun that fired it.
void cue_new_bullets(World& world);

// Sends a bounce, tank hit or bullets-meet cue where a bullet's contact started.
struct CueBulletContacts {
  EventReader<CollisionEvent> reader;
  void operator()(World& world);
};

// The heading an others' bullet of the shared arena was last drawn with: they
// have no collider here, so a bounce is heard from the turn it takes.
struct HeardHeading {
  float angle = 0.0f;
};
// A drawn bullet whose heading turns by more than this between two frames bounced.
inline constexpr float bounce_turn = 0.35f;  // radians, about 20 degrees
// At most this many of them a frame, as for shots.
inline constexpr size_t max_bounce_cues_per_frame = 8;
// Sends a bounce where an others' bullet (replicated, no Bullet) turned.
void cue_remote_bounces(World& world);

// What the engine should sound like this frame.
struct EngineNoise {
  float gain = 0.0f;   // 0: silent (no driven tank, or standing with no throttle)
  float pitch = 1.0f;  // 1: idle
};
// The engine's sound from a throttle in [-1, 1] and speed as a share of top speed.
EngineNoise engine_noise(float throttle, float speed_share);
// Writes EngineNoise from the Controllable tank: its TankControls, or the keys
// that drive it, and its speed.
void update_engine_noise(World& world);

}  // namespace zk
