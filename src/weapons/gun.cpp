/*
 * Assembles guns from components and runs their firing and recoil. GunBuilder spawns the gun and
 * attaches what it is asked for; update_guns then ticks the timers, sends a SpawnBulletEvent for
 * each shot and starts the recoil and smoke of guns that have them, and update_recoil slides the
 * gun back to rest. Guns of one group keep no link to each other: they take turns because each
 * steps its own counter in the same way.
 */
#include "weapons/gun.h"

#include "physics/components.h"

#include "tank/replication.h"

#include "assets/sprite.h"
#include "base/fatal.h"
#include "engine/events.h"
#include "engine/transform.h"
#include "particles/particles.h"
#include "tank/tank_builder.h"
#include "weapons/bullet.h"

#include <algorithm>

namespace zk {

// A gun starts with full ammo, but its cooldown starts running from zero, so the first shot has to
// wait for it.
ShootableGun::ShootableGun(const ShootableGunConfig& c, size_t slot_index)
    : cooldown(c.cooldown, TimerMode::once),
      reload(c.reload, TimerMode::repeating),
      ammo(c.max_ammo),
      slot(slot_index),
      config(c) {
  // The slot count is the divisor when update_guns advances the shot counter, so it cannot be
  // zero.
  ZK_ASSERT(c.slots >= 1, "a gun needs at least one slot, got {}", c.slots);
  // The counter stays below the slot count, so a gun with a higher slot would use up ammo without
  // ever firing.
  ZK_ASSERT(slot_index < c.slots, "gun slot {} is outside its group of {}", slot_index, c.slots);
}

ShotRecoil::ShotRecoil(ShotRecoilConfig c, glm::vec2 rest_position)
    : config(c), timer(c.duration, TimerMode::once), rest(rest_position) {
  // Runs the timer past its end so that a new gun starts at rest; otherwise it would play a recoil
  // as soon as it was spawned.
  timer.tick(2.0f * c.duration);
}

GunBuilder::GunBuilder(Commands commands, float x, float y) : cmd_(commands), x_(x), y_(y) {
  gun_ = cmd_.spawn(Transform::from_xyz(x, y, 2.0f), GlobalTransform{}, Visibility{}).id();
}

GunBuilder& GunBuilder::shootable(const ShootableGunConfig& config, size_t slot) {
  cmd_.insert(gun_, ShootableGun(config, slot));
  return *this;
}

// The position given here is where update_recoil puts the gun after a kick, so it should equal the
// one passed to the constructor, or the gun will jump.
GunBuilder& GunBuilder::with_recoil(ShotRecoilConfig config, float x, float y) {
  cmd_.insert(gun_, ShotRecoil(config, {x, y}));
  return *this;
}

GunBuilder& GunBuilder::with_accent_graphics(ImageHandle image, EntityColor color) {
  Sprite sprite;
  sprite.color = color.shown_color();
  sprite.custom_size = glm::vec2(tank_canvas_size);
  // The image covers the whole tank canvas, so the anchor names the gun's place in it as a
  // fraction: x = 20 on a canvas of 100 gives 0.2.
  sprite.anchor = {x_ / tank_canvas_size, y_ / tank_canvas_size};
  sprite.texture = image;
  cmd_.entity(gun_).insert(sprite).insert(color);
  return *this;
}

GunBuilder& GunBuilder::with_dark_graphics(ImageHandle image) {
  Sprite sprite;
  sprite.custom_size = glm::vec2(tank_canvas_size);
  sprite.anchor = {x_ / tank_canvas_size, y_ / tank_canvas_size};
  sprite.texture = image;
  // As a child it follows the gun's turning and recoil, and z = -1 puts it behind the accent
  // image.
  Entity dark = cmd_.spawn(sprite, Transform::from_xyz(0.0f, 0.0f, -1.0f), GlobalTransform{}, Visibility{}).id();
  cmd_.add_child(gun_, dark);
  return *this;
}

GunBuilder& GunBuilder::with_particles() {
  cmd_.insert(gun_, ParticleSpawner{{muzzle_smoke_config()}, 0, false});
  return *this;
}

ParticleSpawnerConfig muzzle_smoke_config() {
  using V = TemplateValue<glm::vec2>;
  ParticleConfig p;
  p.lifetime = TemplateValue<float>::Range{0.4f, 0.5f};
  // Size and velocity both run down to zero over the particle's life, so a puff slows and shrinks
  // away instead of vanishing at full size.
  p.size = AnimationTemplate<glm::vec2>::Linear{V::Range{{12.0f, 12.0f}, {20.0f, 20.0f}}, V{glm::vec2(0.0f)}};
  p.color = AnimationTemplate<Color>::Constant{TemplateValue<Color>{Color{1.0f, 1.0f, 1.0f, 0.05f}}};
  p.velocity = AnimationTemplate<glm::vec2>::Linear{V::Range{{4.0f, 1.0f}, {-4.0f, -1.0f}}, V{glm::vec2(0.0f)}};
  p.circle = true;
  return ParticleSpawnerConfig{
      .count = 20, .particle = p, .area = ParticleSpawnArea::Circle{.radius = 1.0f, .offset = {0.0f, 30.0f}}};
}

// Held down, it spends 10 rounds a second and regains about 5.6, so 50 rounds last roughly 11 s.
ShootableGunConfig assault_gun_config() {
  return {.cooldown = 0.1f,
          .reload = 0.18f,
          .max_ammo = 50,
          .slots = 1,
          .fire_mode = FireMode{FireMode::Hold{MouseButton::left}}};
}

// Meant for two guns, in slots 0 and 1. The pair fires every 0.15 s, so each barrel fires every
// 0.3 s.
ShootableGunConfig heavy_gun_config() {
  return {.cooldown = 0.15f,
          .reload = 0.18f,
          .max_ammo = 50,
          .slots = 2,
          .fire_mode = FireMode{FireMode::Hold{MouseButton::right}}};
}

namespace {

// A GunTrigger on the gun replaces the mouse entirely, even when none of its bits are set. A mode
// that is neither Click nor Hold fires whenever cooldown and ammo allow.
bool triggered(const FireMode& mode, const ButtonInput<MouseButton>& mouse, const GunTrigger* trigger) {
  if (const auto* c = std::get_if<FireMode::Click>(&mode.kind))
    return trigger ? (trigger->pressed & GunTrigger::bit(c->button)) != 0 : mouse.just_pressed(c->button);
  if (const auto* h = std::get_if<FireMode::Hold>(&mode.kind))
    return trigger ? (trigger->held & GunTrigger::bit(h->button)) != 0 : mouse.pressed(h->button);
  return true;
}

}  // namespace

void update_guns(World& world) {
  // A game that keeps its own timeline (joined to a server, on its ticks) sets
  // the time its frame simulates: the guns keep to it too, so that they fire
  // on the ticks the server's do.
  const auto* physics = world.get_resource<PhysicsConfig>();
  const float dt = physics && physics->frame_time ? *physics->frame_time : world.resource<Time>().delta_seconds();
  const auto& mouse = world.resource<ButtonInput<MouseButton>>();
  auto& bullets = world.resource<Events<SpawnBulletEvent>>();
  auto& recoils = world.pool<ShotRecoil>();
  auto& spawners = world.pool<ParticleSpawner>();
  const auto& triggers = world.pool<GunTrigger>();
  const auto& players = world.pool<PlayerNumber>();

  // A gun without an EntityColor is not visited, so it neither reloads nor fires;
  // with_accent_graphics is what adds the colour.
  world.view<ShootableGun, const GlobalTransform, const EntityColor>().each(
      [&](Entity e, ShootableGun& gun, const GlobalTransform& global, const EntityColor& color) {
        // Both timers tick before the early returns, so a gun reloads and cools down while its
        // trigger is released.
        gun.reload.tick(dt);
        gun.cooldown.tick(dt);
        if (gun.reload.times_finished_this_tick() > 0) gun.ammo = std::min(gun.ammo + 1, gun.config.max_ammo);
        if (!triggered(gun.config.fire_mode, mouse, triggers.get(e))) return;
        if (!gun.cooldown.finished() || gun.ammo == 0) return;
        // With two slots, the first shot finds both counters at 0 and slot 0 fires; both then step
        // to 1 and slot 1 fires next, after which they wrap to 0.
        if (gun.shot_counter == gun.slot) {
          const glm::vec3 p = global.translation();
          const PlayerNumber* player = players.get(e);
          bullets.send(SpawnBulletEvent{{p.x, p.y}, global.rotation_z(), color, player ? player->value : uint16_t(0)});
          if (ShotRecoil* recoil = recoils.get(e)) recoil->timer.reset();
          if (ParticleSpawner* smoke = spawners.get(e)) smoke->burst_frames += 1;
        }
        // Done by every gun of the group, including those whose turn it was not. If only the
        // firing gun paid and stepped, the counters would drift apart and the barrels would stop
        // alternating.
        gun.ammo -= 1;
        gun.cooldown.reset();
        gun.shot_counter = (gun.shot_counter + 1) % gun.config.slots;
      });
}

void update_recoil(World& world) {
  const float dt = world.resource<Time>().delta_seconds();
  world.view<ShotRecoil, Transform>().each([dt](ShotRecoil& recoil, Transform& t) {
    // Looks at the result of the previous frame's tick, so it must come before this frame's. The
    // frame in which the timer ends writes no position, and without this step the gun would stay
    // slightly short of its rest position.
    if (recoil.timer.just_finished()) {
      t.translation.x = recoil.rest.x;
      t.translation.y = recoil.rest.y;
    }
    recoil.timer.tick(dt);
    if (!recoil.timer.finished()) {
      const float progress = recoil.timer.elapsed_secs() / recoil.timer.duration_secs();
      // The kick is greatest at the start and shrinks evenly: with a distance of 8, a quarter of
      // the way through the gun sits 6 below rest, and halfway through 4.
      t.translation.y = recoil.rest.y - (1.0f - progress) * recoil.config.distance;
    }
  });
}

}  // namespace zk
