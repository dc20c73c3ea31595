/*
 * Turns the state of the world into sound cues and an engine level. Bullets come in two forms:
 * simulated here, with a Bullet component, or shown from replication, with the bullet kind's id in
 * Replicated and no Bullet. The first are heard through new entities and collision events, the
 * second through new entities and sudden turns of heading. HeardBullet and HeardHeading, kept on
 * the entity, carry what was noticed from one frame to the next, while the engine level is worked
 * out afresh on each run.
 */
#include "audio/cue_detection.h"

#include "audio/sound_cue.h"
#include "engine/commands.h"
#include "engine/input.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "replication/registry.h"
#include "replication/snapshot_state.h"
#include "tank/replication.h"
#include "tank/tank_physics.h"
#include "weapons/bullet.h"
#include "weapons/gun.h"
#include "weapons/replication.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <optional>
#include <vector>

namespace zk {

namespace {

// Falls back to the local Transform, then to the world origin, so the caller gets a point in every
// case.
glm::vec2 where(World& world, Entity e) {
  if (const GlobalTransform* g = world.get<GlobalTransform>(e)) return glm::vec2(g->translation());
  if (const Transform* t = world.get<Transform>(e)) return glm::vec2(t->translation);
  return glm::vec2(0.0f);
}

// The shared arena's bullet kind, when replication is registered.
std::optional<uint16_t> bullet_kind_id(World& world) {
  if (!world.has_resource<ReplicationRegistry>()) return std::nullopt;
  const auto& registry = world.resource<ReplicationRegistry>();
  for (size_t i = 0; i < registry.kind_count(); ++i)
    if (registry.kind(uint16_t(i))->name == bullet_kind) return uint16_t(i);
  return std::nullopt;
}

// The heavy tank's guns take turns; a gun of one slot is the assault gun.
SoundKind shot_of(World& world, glm::vec2 at) {
  SoundKind kind = SoundKind::assault_shot;
  float best = muzzle_reach;
  world.view<const ShootableGun, const GlobalTransform>().each([&](const ShootableGun& gun, const GlobalTransform& g) {
    const float d = glm::distance(glm::vec2(g.translation()), at);
    // A gun exactly 160 away does not count, and of two equally near the first visited stays. With
    // no gun in reach the shot is an assault shot.
    if (d >= best) return;
    best = d;
    kind = gun.config.slots > 1 ? SoundKind::heavy_shot : SoundKind::assault_shot;
  });
  return kind;
}

}  // namespace

void cue_new_bullets(World& world) {
  auto& cues = world.resource<Events<SoundCue>>();
  Commands cmd = world.commands();
  size_t sent = 0;
  std::vector<glm::vec2> shots;
  world.view<const Bullet, const GlobalTransform>(exclude<HeardBullet>)
      .each([&](Entity e, const Bullet&, const GlobalTransform& g) {
        cmd.insert(e, HeardBullet{});
        // The mark is set before the cap is checked, so bullets over the cap stay silent for good
        // rather than sounding a frame later.
        if (sent++ < max_shot_cues_per_frame) shots.push_back(glm::vec2(g.translation()));
      });
  for (glm::vec2 at : shots) cues.send(SoundCue{shot_of(world, at), at});
  // The others' bullets in the shared arena are drawn only: replicated, with no
  // Bullet. The own tank's come back from the server too, already heard when
  // they were fired here.
  const std::optional<uint16_t> kind = bullet_kind_id(world);
  if (!kind) return;
  std::optional<uint16_t> own;
  world.view<const Tank, const Controllable, const PlayerNumber>().each(
      [&](const Tank&, const Controllable&, const PlayerNumber& p) { own = p.value; });
  world.view<const Replicated, const GlobalTransform>(exclude<HeardBullet, Bullet>)
      .each([&](Entity e, const Replicated& r, const GlobalTransform& g) {
        if (r.kind != *kind) return;
        cmd.insert(e, HeardBullet{});
        const PlayerNumber* p = world.get<PlayerNumber>(e);
        if (own && p && p->value == *own) return;
        // The count carries over from the first pass: after six local shots only two of these can
        // sound. The own tank's bullets returned above without using any of it.
        if (sent++ < max_shot_cues_per_frame) cues.send(SoundCue{SoundKind::assault_shot, glm::vec2(g.translation())});
      });
}

// The first sight of a bullet only records its heading; a turn needs a second frame to compare
// with. From 3.1 to -3.1 the raw difference is -6.2, which the remainder brings to about 0.08, so
// crossing half a turn is no bounce.
void cue_remote_bounces(World& world) {
  const std::optional<uint16_t> kind = bullet_kind_id(world);
  if (!kind) return;
  auto& cues = world.resource<Events<SoundCue>>();
  auto& headings = world.pool<HeardHeading>();
  std::vector<std::pair<Entity, float>> fresh;
  size_t sent = 0;
  world.view<const Replicated, const Transform>(exclude<Bullet>)
      .each([&](Entity e, const Replicated& r, const Transform& t) {
        if (r.kind != *kind) return;
        const float angle = t.rotation_z();
        HeardHeading* h = headings.get(e);
        if (!h) {
          fresh.emplace_back(e, angle);
          return;
        }
        // The short way round.
        const float turn = std::abs(std::remainder(angle - h->angle, 6.2831853f));
        // Stored whether or not a cue goes out, so a bounce over the cap is not reported a frame
        // later.
        h->angle = angle;
        if (turn > bounce_turn && sent++ < max_bounce_cues_per_frame)
          cues.send(SoundCue{SoundKind::bounce, glm::vec2(t.translation)});
      });
  Commands cmd = world.commands();
  for (auto [e, angle] : fresh) cmd.insert(e, HeardHeading{angle});
}

void CueBulletContacts::operator()(World& world) {
  auto& cues = world.resource<Events<SoundCue>>();
  for (const CollisionEvent& ev : reader.read(world.resource<Events<CollisionEvent>>())) {
    // Either entity may be gone by the time the event is read, so both are checked before their
    // components are looked up.
    if (ev.kind != CollisionEvent::Kind::started || !world.valid(ev.a) || !world.valid(ev.b)) continue;
    const bool a_bullet = world.has<Bullet>(ev.a), b_bullet = world.has<Bullet>(ev.b);
    if (!a_bullet && !b_bullet) continue;
    const Entity bullet = a_bullet ? ev.a : ev.b;
    const Entity other = a_bullet ? ev.b : ev.a;
    SoundKind kind = SoundKind::bounce;
    if (a_bullet && b_bullet) kind = SoundKind::bullets_meet;
    else if (world.has<Tank>(other)) kind = SoundKind::tank_hit;
    cues.send(SoundCue{kind, where(world, bullet)});
  }
}

// Throttle counts by its size, so reversing is as loud as driving forward. Full throttle at a
// standstill gives activity 1, gain 0.45 and pitch 0.7 + 0.25 = 0.95; full speed as well raises
// the pitch to 1.55 at the same gain. A value that is not finite counts as 0.
EngineNoise engine_noise(float throttle, float speed_share) {
  const float t = std::isfinite(throttle) ? std::min(std::abs(throttle), 1.0f) : 0.0f;
  const float s = std::isfinite(speed_share) ? std::clamp(speed_share, 0.0f, 1.0f) : 0.0f;
  // A tank standing still, or drifting a few pixels a second, is quiet.
  const float activity = std::max(0.0f, std::max(t, s) - 0.03f) / 0.97f;
  EngineNoise n;
  n.gain = 0.45f * std::sqrt(activity);
  n.pitch = 0.7f + 0.6f * s + 0.25f * t;
  return n;
}

void update_engine_noise(World& world) {
  auto& noise = world.resource<EngineNoise>();
  noise = EngineNoise{};
  const auto* keys = world.has_resource<ButtonInput<KeyCode>>() ? &world.resource<ButtonInput<KeyCode>>() : nullptr;
  world.view<const Tank, const Controllable, const TankPhysics, const Velocity>().each(
      [&](Entity e, const Tank&, const Controllable&, const TankPhysics& tank, const Velocity& v) {
        float throttle = 0.0f;
        if (const TankControls* c = world.get<TankControls>(e)) throttle = c->throttle;
        else if (keys) throttle = float(keys->pressed(KeyCode::w)) - float(keys->pressed(KeyCode::s));
        const float share = tank.max_speed > 0.0f ? glm::length(v.linvel) / tank.max_speed : 0.0f;
        const EngineNoise n = engine_noise(throttle, share);
        // The loudest driven tank wins. With >= even a tank at gain 0 replaces the reset values,
        // bringing pitch 0.7 instead of 1.
        if (n.gain >= noise.gain) noise = n;
      });
}

}  // namespace zk
