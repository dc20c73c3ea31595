#include "arena_client/own_tank.h"

#include "arena_client/game_state.h"

#include "arena_client/input_timeline.h"
#include "arena_client/reconcile.h"
#include "arena_client/remote_entities.h"
#include "arena_client/stand_ins.h"
#include "engine/world.h"
#include "replication/registry.h"
#include "weapons/replication.h"

namespace zk {

void spawn_own(World& world, OwnTankState& own, uint8_t player, uint32_t net_id, const SnapshotState& held) {
  own.net_id = net_id;
  RemoteTank at{};
  if (const EntityState* es = held.find(net_id)) at = read_remote_tank(world.resource<RemoteFields>(), *es);
  own.body = spawn_own_tank(world, player, at, &own.gun);
  own.history.clear();
  own.blend.reset();
}

std::optional<OwnCorrection> reconcile_own_tank(World& world, OwnTankState& own, StandIns& stand_ins,
                                                const InputTimeline& timeline, const ReplicationRegistry& registry,
                                                uint8_t player, const SnapshotState& held, uint32_t server_tick,
                                                uint32_t last_input_tick, ReplayedBullets& bullets) {
  if (last_input_tick == 0 || !world.valid(own.body)) return std::nullopt;
  const EntityState* es = held.find(own.net_id);
  if (!es) return std::nullopt;
  const RemoteFields& fields = world.resource<RemoteFields>();
  const RemoteTank server = read_remote_tank(fields, *es);
  // An input that came too late changes nothing here: the server drove that
  // tick all the same, with the newest input it had, and says so in
  // `last_input_tick`.
  const double at = described_tick(server_tick);
  const std::optional<TankPose> predicted = own.history.at(at);
  if (!predicted) return std::nullopt;
  const TankPose before = body_pose(world, own.body);

  // Replayed on every word of the server, even one that agrees: the others
  // are driven on from where the server had them, and what they do to the
  // own tank with them.
  ReplayScene scene{server.pose, {}, {}, {}};
  std::vector<uint32_t> others;
  add_stand_ins_to_scene(world, stand_ins, held, scene, others);
  // The bullets in flight too: one that hits the own tank pushes it. Only
  // those that can reach it before the replay ends, and the player's own that
  // can reach any tank (where they bounce is matched with the shots fired
  // here): hundreds fly where bots fire, and driving them all again every
  // snapshot would slow the frames down.
  const double tick = 1.0 / double(registry.tick_rate());
  const std::optional<double> newest = own.history.newest_tick();
  const float replayed = newest ? float((*newest - at) * tick) : 0.0f;
  const uint16_t bullet = registry.kind_id(bullet_kind);
  std::vector<uint32_t> bullet_ids;
  for (const EntityState& e : held.entities) {
    if (e.kind != bullet) continue;
    const RemoteBullet b = read_remote_bullet(fields, e);
    const TankReplay::FlyingBullet flying{b.position, b.velocity};
    if (!bullet_can_reach(flying, b.player == player, server.pose, scene.others, replayed)) continue;
    scene.bullets.push_back(flying);
    bullet_ids.push_back(e.net_id);
  }
  // A game server's walls stop tanks and bullets there as on the server.
  const auto& rules = world.resource<ArenaGame>().rules;
  own.replay.set_walls(
      rules ? std::optional<ArenaBounds>(ArenaBounds{{rules->min_x, rules->min_y}, {rules->max_x, rules->max_y}})
            : std::nullopt);
  const SentControls sent = [&](uint32_t k) { return timeline.controls_for(k); };
  if (const auto out = replay_own_tank(own.replay, own.history, sent, at, scene, tick)) {
    set_body_pose(world, own.body, out->own);
    for (size_t i = 0; i < bullet_ids.size(); ++i) bullets[bullet_ids[i]] = out->bullets[i];
    for (size_t i = 0; i < others.size(); ++i) stand_ins.by_net_id[others[i]].to_place = out->others[i];
  } else if (const auto error = carried_correction(server.pose, *predicted)) {
    // Inputs no longer held: the difference as it was, carried on.
    set_body_pose(world, own.body, corrected(body_pose(world, own.body), *error));
    own.history.shift_from(at, *error);
  } else {
    return std::nullopt;
  }
  const CorrectionVerdict verdict = judge_correction(before, body_pose(world, own.body));
  if (verdict.shown == CorrectionVerdict::Shown::at_once) return std::nullopt;
  if (verdict.shown == CorrectionVerdict::Shown::blended)
    own.blend.correct(verdict.moved.position, verdict.moved.rotation);
  else own.blend.reset();
  if (!verdict.counted) return std::nullopt;
  return OwnCorrection{verdict.size};
}

}  // namespace zk
