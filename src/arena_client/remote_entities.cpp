/*
 * Carries tanks and bullets between the server's replicated states and the client's world. States
 * are read through the field handles in RemoteFields into plain structs, and the spawn functions
 * build entities from those. The own tank and the proxies get physics and controls, so they are
 * simulated here, while the tanks and bullets spawned by the registry's hooks get neither and
 * carry a Replicated with their net id instead. A proxy is spawned once, then placed and driven by
 * later calls, with guess_proxy_controls working out controls from how the tank was seen to move.
 */
#include "arena_client/remote_entities.h"

#include "arena_client/arena_client.h"
#include "assets/assets.h"
#include "assets/sprite.h"
#include "colors/entity_color.h"
#include "engine/commands.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "physics/components.h"
#include "replication/registry.h"
#include "tank/replication.h"
#include "tank/tank_builder.h"
#include "tank/tank_physics.h"
#include "weapons/bullet.h"
#include "weapons/gun.h"
#include "weapons/replication.h"
#include "weapons/turret.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

namespace zk {

namespace {

// The server's number for a player, whatever the field holds: a float out of
// a byte's range would not convert.
uint8_t player_number(float value) { return uint8_t(std::clamp(value, 0.0f, 255.0f)); }

Transform placed(glm::vec2 at, float z, float rotation) {
  Transform t = Transform::from_xyz(at.x, at.y, z);
  t.set_rotation_z(rotation);
  return t;
}

}  // namespace

// The fields are looked up by name once, here, so reading a state later needs no names. The names
// and kinds must match those the registry was given.
RemoteFields::RemoteFields(const ReplicationRegistry& registry)
    : tank_x(registry.field(tank_body_kind, "position.x")),
      tank_y(registry.field(tank_body_kind, "position.y")),
      rotation(registry.field(tank_body_kind, "rotation")),
      tank_vx(registry.field(tank_body_kind, "velocity.x")),
      tank_vy(registry.field(tank_body_kind, "velocity.y")),
      angular_velocity(registry.field(tank_body_kind, "angular velocity")),
      turret_angle(registry.field(tank_body_kind, "turret angle")),
      tank_player(registry.field(tank_body_kind, "player")),
      bullet_x(registry.field(bullet_kind, "position.x")),
      bullet_y(registry.field(bullet_kind, "position.y")),
      bullet_vx(registry.field(bullet_kind, "velocity.x")),
      bullet_vy(registry.field(bullet_kind, "velocity.y")),
      bullet_player(registry.field(bullet_kind, "player")),
      condition(registry) {}

// A state of another kind reads as zeros: the callers pick states by kind first.
RemoteTank read_remote_tank(const RemoteFields& f, const EntityState& state) {
  RemoteTank t;
  t.pose.position = {f.tank_x.read_or(state, 0.0f), f.tank_y.read_or(state, 0.0f)};
  t.pose.rotation = f.rotation.read_or(state, 0.0f);
  t.pose.velocity = {f.tank_vx.read_or(state, 0.0f), f.tank_vy.read_or(state, 0.0f)};
  t.pose.angular_velocity = f.angular_velocity.read_or(state, 0.0f);
  t.turret_angle = f.turret_angle.read_or(state, 0.0f);
  t.player = player_number(f.tank_player.read_or(state, 0.0f));
  return t;
}

RemoteBullet read_remote_bullet(const RemoteFields& f, const EntityState& state) {
  RemoteBullet b;
  b.position = {f.bullet_x.read_or(state, 0.0f), f.bullet_y.read_or(state, 0.0f)};
  b.velocity = {f.bullet_vx.read_or(state, 0.0f), f.bullet_vy.read_or(state, 0.0f)};
  b.player = player_number(f.bullet_player.read_or(state, 0.0f));
  return b;
}

// A component the body lacks leaves its part of the pose at zero, so a body whose components are
// still queued reads as standing at the origin. Callers that need a real pose must wait until it
// has them.
TankPose body_pose(World& world, Entity body) {
  TankPose p;
  if (const Transform* t = world.get<Transform>(body)) {
    p.position = glm::vec2(t->translation);
    p.rotation = t->rotation_z();
  }
  if (const Velocity* v = world.get<Velocity>(body)) {
    p.velocity = v->linvel;
    p.angular_velocity = v->angvel;
  }
  return p;
}

// Writes straight into the components, so body_pose reads the new pose back at once. Without a
// Transform nothing is written at all, and a missing Velocity is not added.
void set_body_pose(World& world, Entity body, const TankPose& pose) {
  Transform* t = world.get<Transform>(body);
  if (!t) return;
  // The depth is kept, since a pose has none and the drawing order must not change with a
  // correction.
  t->translation = glm::vec3(pose.position, t->translation.z);
  t->set_rotation_z(pose.rotation);
  if (Velocity* v = world.get<Velocity>(body)) *v = Velocity{pose.velocity, pose.angular_velocity};
}

// Built from the inside out, gun, turret, then body, because each builder takes the finished
// entity of the part it carries. The entities are named at once but their components are queued,
// so the returned body can't be posed until the commands are applied.
Entity spawn_own_tank(World& world, uint8_t player, const RemoteTank& at, Entity* gun_out) {
  auto& assets = world.resource<AssetServer>();
  Commands cmd = world.commands();
  const EntityColor color = player_entity_color(player);
  Entity gun = GunBuilder(cmd, 0.0f, 70.0f)
                   .shootable(assault_gun_config(), 0)
                   .with_recoil(ShotRecoilConfig::make(0.08f, 10.0f), 0.0f, 70.0f)
                   .with_accent_graphics(assets.load("tank/assault/gun_accent.png"), color)
                   .with_dark_graphics(assets.load("tank/assault/gun_dark.png"))
                   .with_particles()
                   .build();
  cmd.insert(gun, PlayerNumber{player});
  if (gun_out) *gun_out = gun;
  Entity turret = TurretBuilder(cmd).controllable().with_gun(gun).build();
  Entity body = TankBuilder(cmd)
                    .controllable()
                    .with_accent_graphics(assets.load("tank/assault/body_accent.png"), color)
                    .with_dark_graphics(assets.load("tank/assault/body_dark.png"))
                    .with_physics()
                    .with_drift_particles()
                    .with_turret(turret)
                    .build();
  cmd.insert(body, placed(at.pose.position, 1.0f, at.pose.rotation));
  // The server's velocity goes in with its place, so a tank already moving when it is spawned
  // doesn't start from rest here.
  cmd.insert(body, Velocity{at.pose.velocity, at.pose.angular_velocity});
  cmd.insert(body, PlayerNumber{player});
  cmd.insert(body, OwnTank{});
  // Driven by the controls of the input sent for it (arena_inputs), not the keys again.
  cmd.insert(body, TankControls{});
  return body;
}

// A tank with physics but no turret, graphics or player number: it can push and block the own tank
// without being drawn. It starts with the given controls, so it drives from its first step.
Entity spawn_tank_proxy(World& world, const TankPose& at, const TankControls& controls) {
  Commands cmd = world.commands();
  const Entity body = TankBuilder(cmd).with_physics().build();
  cmd.insert(body, placed(at.position, 1.0f, at.rotation));
  cmd.insert(body, Velocity{at.velocity, at.angular_velocity});
  cmd.insert(body, controls);
  cmd.insert(body, TankProxy{});
  // Unseen, it stops no bullet: one fired here flies on to where the tank is
  // drawn, as the server's does to where the tank was.
  cmd.insert(body, CollisionGroups{0x0001, uint16_t(~bullet_group)});
  return body;
}

// Null `controls` means the proxy keeps the ones it has, so a new place can be set without
// changing how it drives.
void place_tank_proxy(World& world, Entity proxy, const TankPose& at, const TankControls* controls) {
  if (!world.valid(proxy)) return;
  Transform* t = world.get<Transform>(proxy);
  TankControls* driven = world.get<TankControls>(proxy);
  // Components already there are written in place and take effect at once. A proxy still waiting
  // for its spawn commands has none to write to, so the same values are queued behind them and
  // replace what the spawn put in.
  if (t && driven) {
    t->translation = glm::vec3(at.position, t->translation.z);
    t->set_rotation_z(at.rotation);
    if (Velocity* v = world.get<Velocity>(proxy)) *v = Velocity{at.velocity, at.angular_velocity};
    if (controls) *driven = *controls;
    return;
  }
  Commands cmd = world.commands();
  cmd.insert(proxy, placed(at.position, 1.0f, at.rotation));
  cmd.insert(proxy, Velocity{at.velocity, at.angular_velocity});
  if (controls) cmd.insert(proxy, *controls);
}

void drive_tank_proxy(World& world, Entity proxy, const TankControls& controls) {
  if (!world.valid(proxy)) return;
  if (TankControls* driven = world.get<TankControls>(proxy)) *driven = controls;
  else world.commands().insert(proxy, controls);
}

// Estimates throttle and steer from motion, since a pose says how a tank moves but not what its
// player presses. `earlier` is the pose `seconds` before `seen`; with null, or no time between
// them, the throttle comes from the present speed alone. A proxy without controls or tank physics
// is left as it is.
void guess_proxy_controls(World& world, Entity proxy, const TankPose& seen, const TankPose* earlier, float seconds) {
  TankControls* controls = world.get<TankControls>(proxy);
  const TankPhysics* tank = world.get<TankPhysics>(proxy);
  const ReadMassProperties* mass = world.get<ReadMassProperties>(proxy);
  if (!controls || !tank) return;
  // Rotation zero faces up the y axis: the formula gives (0, 1) there and (-1, 0) after a quarter
  // turn anticlockwise. The dot product then drops sideways slip and is negative in reverse.
  const glm::vec2 forward(-std::sin(seen.rotation), std::cos(seen.rotation));
  const float along = glm::dot(seen.velocity, forward);
  // The drive pulls towards throttle × top speed, so the throttle that keeps
  // this speed is the speed's share of it; a standing tank brakes, as it
  // would on the server with no throttle.
  controls->throttle = std::abs(along) < 5.0f ? 0.0f : std::clamp(along / tank->max_speed, -1.0f, 1.0f);
  if (earlier && seconds > 0.0f && mass && mass->mass > 0.0f && tank->drive_force > 0.0f) {
    // A speed that changed: the throttle whose drive, less the pull back
    // at the mean speed, gives that change. The drive takes a third of a
    // second to settle, too long to wait for; a small result is a tank
    // braking or rolling out, with no throttle.
    const float before = glm::dot(earlier->velocity, forward);
    const float accel = (along - before) / seconds;
    // Suppose full drive gave 1000 pixels/s² and top speed were 300. Going from 100 to 130 in 0.1
    // s is 300 / 1000 + 115 / 300, a throttle of about 0.68. Slowing from 130 to 100 gives -0.3 +
    // 0.38, about 0.08, which falls under 0.25 and reads as no throttle.
    const float throttle = accel * mass->mass / tank->drive_force + 0.5f * (along + before) / tank->max_speed;
    controls->throttle = std::abs(throttle) < 0.25f ? 0.0f : std::clamp(throttle, -1.0f, 1.0f);
  }
  // Steering torque against the angular damping: the steer that keeps this turn.
  controls->steer = 0.0f;
  const Damping* damping = world.get<Damping>(proxy);
  // In a steady turn the steering torque equals spin × inertia × damping, so the steer is that
  // product's share of the full torque: 100 of 400 gives 0.5. Where a part is missing, the steer
  // stays at the zero set above.
  if (mass && damping && tank->turn_torque > 0.0f)
    controls->steer = std::clamp(
        seen.angular_velocity * mass->principal_inertia * damping->angular_damping / tank->turn_torque, -1.0f, 1.0f);
}

// The hooks read RemoteFields and AssetServer from the world when they run, so both must be there
// before the first remote spawn, though not yet when this is called.
void register_remote_spawns(ReplicationRegistry& registry) {
  registry.declare_kind(tank_body_kind).on_spawn([](World& world, uint32_t net_id, const EntityState& state) {
    const RemoteTank t = read_remote_tank(world.resource<RemoteFields>(), state);
    auto& assets = world.resource<AssetServer>();
    Commands cmd = world.commands();
    const EntityColor color = player_entity_color(t.player);
    Entity gun = GunBuilder(cmd, 0.0f, 70.0f)
                     .with_accent_graphics(assets.load("tank/assault/gun_accent.png"), color)
                     .with_dark_graphics(assets.load("tank/assault/gun_dark.png"))
                     .build();
    Entity turret = TurretBuilder(cmd).with_gun(gun).build();
    // The turret's angle is replicated apart from the body's rotation, so it is set on the
    // turret's own transform; otherwise a new tank would appear without the aim the server gave
    // it.
    cmd.insert(turret, placed({0.0f, 0.0f}, 2.0f, t.turret_angle));
    Entity body = TankBuilder(cmd)
                      .with_accent_graphics(assets.load("tank/assault/body_accent.png"), color)
                      .with_dark_graphics(assets.load("tank/assault/body_dark.png"))
                      .with_turret(turret)
                      .build();
    cmd.insert(body, placed(t.pose.position, 1.0f, t.pose.rotation));
    cmd.insert(body, PlayerNumber{t.player});
    cmd.insert(body, Replicated{net_id, state.kind});
    return body;
  });
  registry.declare_kind(bullet_kind).on_spawn([](World& world, uint32_t net_id, const EntityState& state) {
    const RemoteBullet b = read_remote_bullet(world.resource<RemoteFields>(), state);
    Sprite sprite;
    const EntityColor color = player_entity_color(b.player);
    sprite.color = color.shown_color();
    sprite.custom_size = glm::vec2(12.0f, 35.0f);
    sprite.texture = world.resource<AssetServer>().load(bullet_texture);
    // The sprite is 12 wide and 35 tall, so its long side lies along y, while atan2 measures from
    // the x axis; the quarter turn makes up the difference. A bullet flying straight up gets angle
    // 0, one flying right minus a quarter turn.
    const float angle = std::atan2(b.velocity.y, b.velocity.x) - glm::half_pi<float>();
    const Transform t = placed(b.position, 0.0f, angle);
    Commands cmd = world.commands();
    // The global transform is filled from the local one, so the bullet has its place in the world
    // from the moment it exists.
    return cmd
        .spawn(sprite, t, GlobalTransform::from(t), Visibility{}, color, PlayerNumber{b.player},
               Replicated{net_id, state.kind})
        .id();
  });
}

}  // namespace zk
