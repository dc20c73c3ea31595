// The physics plugin's systems, one per physics stage.
//
//   physics_sync       (PhysicsSync)      new bodies and fixtures, mass read-back,
//                                          gravity, changed velocities, impulses, damping
//   physics_step       (PhysicsStep)      external forces, one Box2D step, collision events
//   physics_writeback  (PhysicsWriteback) positions, rotations and velocities into the ECS
//   physics_removal    (PhysicsRemoval)   bodies of despawned entities or removed components
//
// Bodies live in world space: they belong on root entities, whose Transform is
// their world pose (the game's bodies are all roots).
#pragma once

#include "engine/fwd.h"

namespace zk {

void physics_sync(World& world);
void physics_step(World& world);
void physics_writeback(World& world);
void physics_removal(World& world);

// The step length for a frame: frame delta × time scale, at most `max_step`.
float physics_step_length(float frame_delta, float time_scale, float max_step);

}  // namespace zk
