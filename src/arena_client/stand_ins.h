// Others' tanks on the own tank's timeline, unseen: a stand-in each, for the
// physics here (remote_entities.h, TankProxy). The server's state after its
// tick S is where they were at input tick S + 1 here. Each snapshot puts them
// there, carried on to now by their velocity, with the controls the server
// drove them with (when it sends them) or else guessed ones; the own tank's
// replay then drives them on from there, with what they meet.
#pragma once

#include "arena_client/prediction.h"
#include "arena_client/reconcile.h"
#include "engine/entity.h"
#include "engine/fwd.h"
#include "messages/messages.h"
#include "replication/snapshot_state.h"

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zk {

class ReplicationRegistry;

struct StandIns {
  struct StandIn {
    Entity body = null_entity;
    std::optional<std::pair<uint32_t, TankPose>> seen;  // the server's last word on it, and its tick
    std::optional<TankPose> to_place;                   // where this snapshot puts it, once
  };
  std::unordered_map<uint32_t, StandIn> by_net_id;  // another tank's net id -> it now
};

// The stand-ins after snapshot `held`: one for each other tank in it, driven,
// and where it is to be placed noted (carried on to the own timeline's
// `input_tick`); those of tanks gone are despawned (queued, as their making
// may still be).
void update_stand_ins(World& world, StandIns& stand_ins, const ReplicationRegistry& registry, const SnapshotState& held,
                      std::span<const TankControl> told, uint32_t own_net_id, double input_tick);

// The stand-ins a replay drives, where `held` had them (as update_stand_ins
// last read it), each with its controls now; `net_ids` names them in the
// scene's order. Where the replay leaves them goes into their `to_place`.
void add_stand_ins_to_scene(World& world, const StandIns& stand_ins, const SnapshotState& held, ReplayScene& scene,
                            std::vector<uint32_t>& net_ids);

// Each stand-in put where the snapshot (or its replay) placed it.
void place_stand_ins(World& world, StandIns& stand_ins);

// Every stand-in goes, built or not.
void despawn_stand_ins(World& world, StandIns& stand_ins);

}  // namespace zk
