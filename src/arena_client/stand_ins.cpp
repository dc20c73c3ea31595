#include "arena_client/stand_ins.h"

#include "arena_client/remote_entities.h"
#include "engine/commands.h"
#include "engine/world.h"
#include "replication/registry.h"
#include "tank/replication.h"

#include <algorithm>
#include <unordered_set>

namespace zk {

void update_stand_ins(World& world, StandIns& stand_ins, const ReplicationRegistry& registry, const SnapshotState& held,
                      std::span<const TankControl> told, uint32_t own_net_id, double input_tick) {
  const uint16_t tank = registry.kind_id(tank_body_kind);
  const RemoteFields& fields = world.resource<RemoteFields>();
  const double tick = 1.0 / double(registry.tick_rate());
  const double at = described_tick(held.tick);
  const float ahead = float(std::max(0.0, input_tick - at) * tick);
  std::unordered_set<uint32_t> present;
  for (const EntityState& e : held.entities) {
    if (e.kind != tank || e.net_id == own_net_id) continue;
    // A destroyed tank is nothing to meet (the server took its collider): its
    // stand-in goes, and a new one comes where it respawns.
    if (const auto condition = read_condition(fields.condition, e); condition && condition->destroyed()) continue;
    present.insert(e.net_id);
    const TankPose server = read_remote_tank(fields, e).pose;
    StandIns::StandIn& stand_in = stand_ins.by_net_id[e.net_id];
    TankPose now = server;
    now.position += now.velocity * ahead;
    now.rotation += now.angular_velocity * ahead;
    const auto control =
        std::find_if(told.begin(), told.end(), [&](const TankControl& c) { return c.tank == e.net_id; });
    std::optional<TankControls> driven;
    if (control != told.end()) driven = TankControls{control_unit(control->throttle), control_unit(control->steer)};
    if (!world.valid(stand_in.body)) {
      stand_in.body = spawn_tank_proxy(world, now, driven.value_or(TankControls{}));
      stand_in.to_place.reset();
    } else {
      // Placed once, by place_stand_ins: here, or where the own tank's replay drives it.
      stand_in.to_place = now;
      // It may have been spawned by this frame's earlier snapshot, and not be built yet.
      if (driven) drive_tank_proxy(world, stand_in.body, *driven);
      else {
        // How its speed changed tells its throttle, from a word not long before.
        const bool recent = stand_in.seen && held.tick > stand_in.seen->first && held.tick - stand_in.seen->first <= 12;
        const float since = recent ? float(double(held.tick - stand_in.seen->first) * tick) : 0.0f;
        guess_proxy_controls(world, stand_in.body, server, recent ? &stand_in.seen->second : nullptr, since);
      }
    }
    stand_in.seen.emplace(held.tick, server);
  }
  for (auto it = stand_ins.by_net_id.begin(); it != stand_ins.by_net_id.end();) {
    if (present.count(it->first)) {
      ++it;
      continue;
    }
    // Queued, as its making may still be.
    if (world.valid(it->second.body)) world.commands().despawn(it->second.body);
    it = stand_ins.by_net_id.erase(it);
  }
}

void add_stand_ins_to_scene(World& world, const StandIns& stand_ins, const SnapshotState& held, ReplayScene& scene,
                            std::vector<uint32_t>& net_ids) {
  for (const auto& [net, stand_in] : stand_ins.by_net_id) {
    // Where `held` had it, as update_stand_ins read it: not decoded again.
    const bool in_held = stand_in.seen && stand_in.seen->first == held.tick && held.find(net);
    // One not built yet (first seen this frame) sits the replay out.
    const TankControls* controls = world.valid(stand_in.body) ? world.get<TankControls>(stand_in.body) : nullptr;
    if (!in_held || !controls) continue;
    scene.others.push_back(stand_in.seen->second);
    scene.others_controls.push_back(*controls);
    net_ids.push_back(net);
  }
}

void place_stand_ins(World& world, StandIns& stand_ins) {
  for (auto& [net, stand_in] : stand_ins.by_net_id) {
    if (!stand_in.to_place) continue;
    place_tank_proxy(world, stand_in.body, *stand_in.to_place, nullptr);
    stand_in.to_place.reset();
  }
}

void despawn_stand_ins(World& world, StandIns& stand_ins) {
  Commands cmd = world.commands();
  for (const auto& [net, stand_in] : stand_ins.by_net_id)
    if (world.valid(stand_in.body)) cmd.despawn_recursive(stand_in.body);
  stand_ins.by_net_id.clear();
}

}  // namespace zk
