// What the joined client draws: every other tank and bullet as the snapshots
// had them a little in the past (interpolation.h); the own tank and the shots
// fired here as predicted, the own tank with the correction's blend added
// for the frame's picture only.
#pragma once

#include "engine/entity.h"
#include "engine/fwd.h"
#include "engine/transform.h"
#include "replication/snapshot_state.h"
#include "transport/settings.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zk {

class InterpolationBuffer;
class SnapshotClock;
class ReplicationRegistry;
struct OwnShots;
struct OwnTankState;

// The others as drawn this frame (the own tank and shots left out): what the
// game's picture (health bars, explosions) goes by, so that it keeps time with them.
struct ShownArena {
  SnapshotState state;
};

// The others at the clock's render tick, now, kept in `shown`; returns that tick.
double draw_others(World& world, const ReplicationRegistry& registry, const InterpolationBuffer& buffer,
                   SnapshotClock& clock, uint32_t own_net_id, const OwnShots& shots, Instant now, ShownArena& shown);

// What the frame's picture moved, put back before anything reads it again.
struct ArenaPicture {
  std::vector<std::pair<Entity, Transform>> undrawn;
};

// After the physics: the own tank's pose recorded for this input tick, and
// its picture moved by the blend of `dt` seconds, and carried on `ahead`
// seconds (the frame's part of a tick past the physics). Returns how far the
// picture moved this frame for corrections (pixels); nothing without a body.
std::optional<float> draw_own_tank(World& world, OwnTankState& own, ArenaPicture& picture, double input_tick, double dt,
                                   float ahead);
// The shots fired here, carried on `ahead` seconds too.
void draw_own_shots_ahead(World& world, ArenaPicture& picture, uint8_t player, float ahead);

// Before anything reads it again, every body is back where the physics left it.
void undraw(World& world, ArenaPicture& picture);

}  // namespace zk
