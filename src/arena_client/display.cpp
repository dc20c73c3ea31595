#include "arena_client/display.h"

#include "arena_client/interpolation.h"
#include "arena_client/own_shots.h"
#include "arena_client/own_tank.h"
#include "arena_client/remote_entities.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "replication/registry.h"

namespace zk {

double draw_others(World& world, const ReplicationRegistry& registry, const InterpolationBuffer& buffer,
                   SnapshotClock& clock, uint32_t own_net_id, const OwnShots& shots, Instant now) {
  const double tick = clock.render_tick(now);
  SnapshotState shown = buffer.sample(tick);
  // The own tank and the bullets fired here are the client's: drawn as predicted.
  std::erase_if(shown.entities,
                [&](const EntityState& e) { return e.net_id == own_net_id || shots.matched.count(e.net_id); });
  apply(world, registry, shown);
  return tick;
}

std::optional<float> draw_own_tank(World& world, OwnTankState& own, double input_tick, double dt) {
  if (!world.valid(own.body)) return std::nullopt;
  Transform* t = world.get<Transform>(own.body);
  if (!t) return std::nullopt;
  own.history.record(input_tick, body_pose(world, own.body));
  const float moved = own.blend.advance(dt);
  own.undrawn = *t;
  own.offset_drawn = true;
  t->translation += glm::vec3(own.blend.offset(), 0.0f);
  t->set_rotation_z(t->rotation_z() + own.blend.rotation_offset());
  return moved;
}

void undraw_own_tank(World& world, OwnTankState& own) {
  if (!own.offset_drawn) return;
  own.offset_drawn = false;
  if (!world.valid(own.body)) return;
  if (Transform* t = world.get<Transform>(own.body)) *t = own.undrawn;
}

}  // namespace zk
