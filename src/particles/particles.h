// Particle effects: emitters on game entities, and the particles they throw out.
//
//   ParticleSpawner        the emitter: configs, burst_frames, active
//   Particle               a live particle: its lifetime timer and three animations
//   spawn_particles        Update: every open emitter spawns `count` particles per config
//   update_particles       Update: ages, recolours, resizes and moves particles; retires them
//   ParticleEffectsPlugin  update_particles, then spawn_particles
//
// Opening an emitter from outside: add to `burst_frames` (one frame per unit, a gun
// adds 1 per shot) or hold `active` (emits every frame, a drifting tank). Particles live
// in world space at z 0 and do not follow their emitter once spawned.
#pragma once

#include "animation/animation_template.h"
#include "engine/fwd.h"
#include "engine/schedule.h"
#include "engine/time.h"
#include "particles/particle_config.h"

#include <vector>

namespace zk {

struct ParticleSpawner {
  std::vector<ParticleSpawnerConfig> configs;  // emitted in list order
  size_t burst_frames = 0;                     // further frames on which to emit
  bool active = false;                         // emit on every frame while set
};

struct Particle {
  Timer lifetime;  // one-shot, duration = the drawn lifetime
  Animation<glm::vec2> size;
  Animation<Color> color;
  Animation<glm::vec2> velocity;  // already in world orientation
};

// Reads every ParticleSpawner (writes its burst_frames) with its GlobalTransform and the
// AssetServer; queues the spawn of new particle entities.
void spawn_particles(World& world);
// Reads Time; writes every Particle, its Sprite and its Transform; queues the despawn of
// particles whose lifetime ran out on this frame.
void update_particles(World& world);

// The particle plugin's systems, for other plugins' ordering.
struct ParticleSet {
  static constexpr SystemSet age{"particles age"};      // live particles move, fade and go
  static constexpr SystemSet spawn{"particles spawn"};  // open emitters spawn new ones
};

struct ParticleEffectsPlugin {
  void build(App& app);
};

}  // namespace zk
