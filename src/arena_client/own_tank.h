// The player's own tank while joined: its body, driven by the keys and
// predicted here at once; the history of where it was at each input tick;
// the replay that reconciles it with the server's word (reconcile.h); and the
// blend that shows a correction over 100 ms.
#pragma once

#include "arena_client/own_shots.h"
#include "arena_client/prediction.h"
#include "arena_client/replay.h"
#include "engine/entity.h"
#include "engine/fwd.h"
#include "replication/snapshot_state.h"

#include <optional>

namespace zk {

class InputTimeline;
class ReplicationRegistry;
struct StandIns;

struct OwnTankState {
  Entity body = null_entity;
  Entity gun = null_entity;
  uint32_t net_id = 0;
  TankHistory history;
  TankReplay replay;
  CorrectionBlend blend;
};

// A reconcile's figure for the stats: how far the own tank was corrected.
struct OwnCorrection {
  float size = 0.0f;
};

// The own tank of the joined player where the server placed it (queued).
void spawn_own(World& world, OwnTankState& own, uint8_t player, uint32_t net_id, const SnapshotState& held);

// The own tank and the stand-ins after the server's word in `held` (of
// `server_tick`, with inputs applied up to `last_input_tick`): replayed from
// it where the inputs are held, else corrected by the difference; the
// correction shown through the blend. Where the replay drove the bullets goes
// into `bullets`. The correction, when one was counted.
std::optional<OwnCorrection> reconcile_own_tank(World& world, OwnTankState& own, StandIns& stand_ins,
                                                const InputTimeline& timeline, const ReplicationRegistry& registry,
                                                uint8_t player, const SnapshotState& held, uint32_t server_tick,
                                                uint32_t last_input_tick, ReplayedBullets& bullets);

}  // namespace zk
