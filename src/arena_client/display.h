// What the joined client draws: every other tank and bullet as the snapshots
// had them a little in the past (interpolation.h); the own tank and the shots
// fired here as predicted, the own tank with the correction's blend added
// for the frame's picture only.
#pragma once

#include "engine/fwd.h"
#include "transport/settings.h"

#include <cstdint>
#include <optional>

namespace zk {

class InterpolationBuffer;
class SnapshotClock;
class ReplicationRegistry;
struct OwnShots;
struct OwnTankState;

// The others at the clock's render tick, now; returns that tick.
double draw_others(World& world, const ReplicationRegistry& registry, const InterpolationBuffer& buffer,
                   SnapshotClock& clock, uint32_t own_net_id, const OwnShots& shots, Instant now);

// After the physics: the own tank's pose recorded for this input tick, and
// its picture moved by the blend of `dt` seconds. Returns how far the
// picture moved this frame for corrections (pixels); nothing without a body.
std::optional<float> draw_own_tank(World& world, OwnTankState& own, double input_tick, double dt);

// Before anything reads it again, the body is back where the physics left it.
void undraw_own_tank(World& world, OwnTankState& own);

}  // namespace zk
