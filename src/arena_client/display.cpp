/*
 * Shifts the client's own tank and bullets only for the picture, while other entities are sampled
 * from buffered snapshots at an earlier tick. Each shifted Transform is first copied into
 * ArenaPicture::undrawn, and undraw puts the copies back. It has to run before the next draw, or
 * an already shifted pose would be saved and the offsets would pile up.
 */
#include "arena_client/display.h"

#include "arena_client/interpolation.h"
#include "arena_client/own_shots.h"
#include "arena_client/own_tank.h"
#include "arena_client/remote_entities.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "physics/components.h"
#include "replication/registry.h"
#include "tank/replication.h"
#include "weapons/bullet.h"

namespace zk {

double draw_others(World& world, const ReplicationRegistry& registry, const InterpolationBuffer& buffer,
                   SnapshotClock& clock, uint32_t own_net_id, const OwnShots& shots, Instant now, ShownArena& kept) {
  const double tick = clock.render_tick(now);
  // The own tank and the bullets fired here are the client's: drawn as
  // predicted, so not blended from the snapshots at all.
  SnapshotState shown =
      buffer.sample(tick, [&](uint32_t net) { return net == own_net_id || shots.matched.count(net) != 0; });
  apply(world, registry, shown);
  // Moved only once apply has read it.
  kept.state = std::move(shown);
  return tick;
}

std::optional<float> draw_own_tank(World& world, OwnTankState& own, ArenaPicture& picture, double input_tick, double dt,
                                   float ahead) {
  if (!world.valid(own.body)) return std::nullopt;
  Transform* t = world.get<Transform>(own.body);
  if (!t) return std::nullopt;
  const TankPose pose = body_pose(world, own.body);
  // The history gets the predicted pose, before the correction offset and the lead are added.
  own.history.record(input_tick, pose);
  const float moved = own.blend.advance(dt);
  picture.undrawn.emplace_back(own.body, *t);
  // With a velocity of 10 and ahead at 0.01, the lead is 0.1, on top of what remains of the
  // correction.
  t->translation += glm::vec3(own.blend.offset() + pose.velocity * ahead, 0.0f);
  t->set_rotation_z(t->rotation_z() + own.blend.rotation_offset() + pose.angular_velocity * ahead);
  return moved;
}

void draw_own_shots_ahead(World& world, ArenaPicture& picture, uint8_t player, float ahead) {
  if (ahead <= 0.0f) return;
  world.view<const Bullet, const PlayerNumber, const Velocity, Transform>(exclude<Replicated>)
      .each([&](Entity e, const Bullet&, const PlayerNumber& p, const Velocity& v, Transform& t) {
        if (p.value != player) return;
        picture.undrawn.emplace_back(e, t);
        t.translation += glm::vec3(v.linvel * ahead, 0.0f);
      });
}

void undraw(World& world, ArenaPicture& picture) {
  // An entity despawned since the draw, or without its Transform, is skipped.
  for (const auto& [e, t] : picture.undrawn)
    if (Transform* now = world.valid(e) ? world.get<Transform>(e) : nullptr) *now = t;
  picture.undrawn.clear();
}

}  // namespace zk
