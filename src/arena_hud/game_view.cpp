/*
 * Works by comparing frames: each tank's condition read now is held against GameView::seen from
 * the update before, and the change picks the burst, the cue or the blend reset. GameView keeps
 * what must last between updates, so most helpers take it as an argument, and clear_view puts it
 * back to its defaults. Spawns, inserts, removals and despawns are queued as commands, while
 * Visibility, the own blend and GameView itself are written at once. The HUD reads the resulting
 * tanks and own_destroyed_at, so it has to run after this.
 */
#include "arena_hud/game_view.h"

#include "arena/arena.h"
#include "arena_client/arena_client.h"
#include "arena_client/arena_connection.h"
#include "arena_client/display.h"
#include "arena_client/game_state.h"
#include "arena_client/own_tank.h"
#include "arena_client/remote_entities.h"
#include "assets/assets.h"
#include "assets/sprite.h"
#include "audio/sound_cue.h"
#include "combat/combat.h"
#include "engine/app.h"
#include "engine/commands.h"
#include "engine/events.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "particles/particles.h"
#include "physics/components.h"
#include "replication/registry.h"
#include "tank/replication.h"
#include "weapons/gun.h"

#include <chrono>

namespace zk {
namespace {

using namespace std::chrono_literals;

// Long enough for the last particle of a burst to fade.
constexpr auto effect_life = 2s;

// The longest lifetime here, 1.1 s, has to stay well under effect_life, because the spawner entity
// is despawned then. `speed` bounds each velocity component, not the length.
ParticleSpawnerConfig explosion_config(float speed, Color color, size_t count) {
  using V = TemplateValue<glm::vec2>;
  ParticleConfig p;
  p.lifetime = TemplateValue<float>::Range{0.5f, 1.1f};
  p.size = AnimationTemplate<glm::vec2>::Linear{V::Range{{14.0f, 14.0f}, {30.0f, 30.0f}}, V{glm::vec2(2.0f)}};
  // The end colour is the same one at alpha 0, so particles fade out rather than vanish at full
  // strength.
  p.color = AnimationTemplate<Color>::Linear{TemplateValue<Color>{color}, TemplateValue<Color>{color.with_alpha(0.0f)}};
  p.velocity = AnimationTemplate<glm::vec2>::Linear{V::Range{{-speed, -speed}, {speed, speed}}, V{glm::vec2(0.0f)}};
  p.circle = true;
  return ParticleSpawnerConfig{.count = count, .particle = p, .area = ParticleSpawnArea::Circle{.radius = 30.0f}};
}

ParticleSpawnerConfig spark_config() {
  using V = TemplateValue<glm::vec2>;
  ParticleConfig p;
  p.lifetime = TemplateValue<float>::Range{0.15f, 0.3f};
  p.size = AnimationTemplate<glm::vec2>::Linear{V::Range{{4.0f, 4.0f}, {8.0f, 8.0f}}, V{glm::vec2(1.0f)}};
  p.color = AnimationTemplate<Color>::Linear{TemplateValue<Color>{Color{1.0f, 0.95f, 0.6f, 1.0f}},
                                             TemplateValue<Color>{Color{1.0f, 0.5f, 0.1f, 0.0f}}};
  p.velocity = AnimationTemplate<glm::vec2>::Linear{V::Range{{-6.0f, -6.0f}, {6.0f, 6.0f}}, V{glm::vec2(0.0f)}};
  p.circle = true;
  return ParticleSpawnerConfig{.count = 14, .particle = p, .area = ParticleSpawnArea::Circle{.radius = 10.0f}};
}

// The deadline is stored twice, but the sweep in update_game_view goes by the copy in
// view.effects. A burst made at 10 s is despawned by the first update at or after 12 s.
void spawn_effect(World& world, GameView& view, glm::vec2 at, std::vector<ParticleSpawnerConfig> configs, size_t frames,
                  Instant now) {
  const Transform t = Transform::from_xyz(at.x, at.y, 0.0f);
  const Entity e = world.commands()
                       .spawn(ParticleSpawner{std::move(configs), frames, false}, t, GlobalTransform::from(t),
                              ArenaEffect{now + effect_life})
                       .id();
  view.effects.emplace_back(e, now + effect_life);
}

// Without an Events<SoundCue> resource the cue is dropped, so the view also runs in an app that
// has no sound events.
void cue(World& world, SoundKind kind, glm::vec2 at) {
  if (auto* cues = world.get_resource<Events<SoundCue>>()) cues->send(SoundCue{kind, at});
}

// look_at passes null_entity for a tank that has no drawn body, so validity is checked before the
// component is asked for.
void set_visible(World& world, Entity body, bool visible) {
  if (Visibility* v = world.valid(body) ? world.get<Visibility>(body) : nullptr) v->visible = visible;
}

// The own gun fires no shot while its tank is down (the server would not).
void hold_own_gun(World& world, GameView& view, Entity gun, bool held) {
  // Called every update, so it queues a command only when the state flips. With no valid gun the
  // flag stays as it was, and the change is tried again next time.
  if (view.own_gun_held == held || !world.valid(gun)) return;
  view.own_gun_held = held;
  if (held) world.commands().insert(gun, GunTrigger{});
  else world.commands().remove<GunTrigger>(gun);
}

// Nothing meets a destroyed tank on the server; the own one here likewise.
void set_own_solid(World& world, GameView& view, Entity body, bool solid) {
  if (!world.valid(body)) return;
  // A filled own_collider also serves as the flag for "taken off". The copy is made before the
  // removal is queued, so the same collider can be put back. A body without one leaves the flag
  // empty, and the next update looks again.
  if (!solid && !view.own_collider) {
    if (const Collider* c = world.get<Collider>(body)) {
      view.own_collider = *c;
      world.commands().remove<Collider>(body);
    }
  } else if (solid && view.own_collider) {
    world.commands().insert(body, *view.own_collider);
    view.own_collider.reset();
  }
}

// The despawns are queued before the view is replaced, since its lists are what this code finds
// the entities by.
void clear_view(World& world, GameView& view) {
  Commands cmd = world.commands();
  for (Entity e : view.walls)
    if (world.valid(e)) cmd.despawn(e);
  for (const auto& [e, until] : view.effects)
    if (world.valid(e)) cmd.despawn(e);
  view = GameView{};
}

}  // namespace

std::vector<Entity> spawn_walls(World& world, const GameRules& rules) {
  Commands cmd = world.commands();
  // The server's walls, from the bounds it told: the same boxes both ends collide with.
  const auto walls = arena_walls(ArenaBounds{{rules.min_x, rules.min_y}, {rules.max_x, rules.max_y}});
  std::vector<Entity> out;
  // The ids are handed out now so the caller can keep them at once. Sprite and collider follow
  // when the queued function runs, and until then a wall is only its marker.
  for (size_t i = 0; i < walls.size(); ++i) out.push_back(cmd.spawn(ArenaWall{}).id());
  // Built when the commands apply: the image is loaded there, not in the
  // system, which then shares the AssetServer with nobody.
  cmd.add([out, walls](World& w) {
    const ImageHandle image = w.resource<AssetServer>().load("misc/rectangle.png");
    for (size_t i = 0; i < walls.size(); ++i) {
      // A wall may have been despawned between queueing and applying.
      if (!w.valid(out[i])) continue;
      // The arena's boxes' look (spawn_box), kept by a marker to take them away again.
      Sprite sprite;
      sprite.color = arena_wall_tint;
      sprite.custom_size = walls[i].size;
      sprite.texture = image;
      const Transform at = Transform::from_xyz(walls[i].center.x, walls[i].center.y, 0.0f);
      w.insert(out[i], std::move(sprite));
      w.insert(out[i], Transform(at));
      // Set along with Transform, so the wall stands in its place without waiting for transforms
      // to be propagated.
      w.insert(out[i], GlobalTransform::from(at));
      w.insert(out[i], Visibility{});
      // The cuboid takes half sizes: a wall of 100 by 20 passes 50 and 10.
      w.insert(out[i], Collider::cuboid(walls[i].size.x / 2.0f, walls[i].size.y / 2.0f));
    }
  });
  return out;
}

// Callers dereference game.rules on the strength of this check, so the rules must stay part of it.
bool game_on(World& world) {
  return world.resource<ArenaConnection>().session.joined() && world.resource<ArenaGame>().rules &&
         world.resource<RemoteFields>().condition.present();
}

void update_game_view(World& world) {
  GameView& view = world.resource<GameView>();
  const Instant now = Clock::now();
  const bool on = game_on(world);
  // The own shots follow the game's rules here too, from when it is played
  // until it is left.
  if (view.playing != on) {
    view.playing = on;
    if (PredictedRules* rules = world.get_resource<PredictedRules>()) rules->on = on;
  }
  // Clearing is skipped when there is nothing to clear, so idle updates queue no commands. The
  // tank list is emptied separately because the test does not look at it.
  if (!on) {
    if (!view.walls.empty() || !view.effects.empty() || !view.seen.empty()) clear_view(world, view);
    view.tanks.clear();
    return;
  }
  const ArenaGame& game = world.resource<ArenaGame>();
  const ArenaConnection& c = world.resource<ArenaConnection>();
  const RemoteFields& fields = world.resource<RemoteFields>();
  OwnTankState& own = world.resource<OwnTankState>();
  if (view.walls.empty()) view.walls = spawn_walls(world, *game.rules);
  // Effects whose bursts are long over go.
  std::erase_if(view.effects, [&](const std::pair<Entity, Instant>& e) {
    if (e.second > now) return false;
    if (world.valid(e.first)) world.commands().despawn(e.first);
    return true;
  });

  // Rebuilt each update, so no entity from an earlier frame lingers. Net ids of other replicated
  // kinds are left out.
  std::map<uint32_t, Entity> bodies;
  const uint16_t tank_kind = world.resource<ReplicationRegistry>().kind_id(tank_body_kind);
  world.view<const Replicated>().each([&](Entity e, const Replicated& r) {
    if (r.kind == tank_kind) bodies[r.net_id] = e;
  });
  view.tanks.clear();
  std::map<uint32_t, TankCondition> seen;
  // Health is a count, not a place: read where the drawn picture stands (the
  // held snapshot it blends from), never blended between two of them.
  const SnapshotState& shown = world.resource<ShownArena>().state;
  const SnapshotState* shown_held = c.buffer ? c.buffer->held(shown.tick) : nullptr;
  // `state` gives the place and the player, `told` the condition. A tank without a readable
  // condition is left out of both `seen` and view.tanks, so it gets no label and counts as newly
  // met when its condition comes back.
  auto look_at = [&](const EntityState& state, const EntityState& told, bool is_own, Entity body) {
    const auto condition = read_condition(fields.condition, told);
    if (!condition) return;
    const RemoteTank t = read_remote_tank(fields, state);
    const auto before = view.seen.find(state.net_id);
    const ConditionChange change =
        condition_change(before == view.seen.end() ? std::nullopt : std::optional(before->second), *condition);
    seen[state.net_id] = *condition;
    switch (change) {
      case ConditionChange::hit:
        spawn_effect(world, view, t.pose.position, {spark_config()}, 1, now);
        cue(world, SoundKind::tank_hit, t.pose.position);
        break;
      case ConditionChange::destroyed:
        // Two bursts share one spawner: a fast orange one and a slower, smaller one in the
        // player's colour.
        spawn_effect(world, view, t.pose.position,
                     {explosion_config(7.0f, Color{1.0f, 0.55f, 0.1f, 0.9f}, 24),
                      explosion_config(3.0f, player_color(t.player).with_alpha(0.8f), 12)},
                     3, now);
        cue(world, SoundKind::destroyed, t.pose.position);
        break;
      case ConditionChange::respawned:
        cue(world, SoundKind::respawn, t.pose.position);
        // Back at a spawn point, maybe across the map: jumped to, not slid over.
        if (is_own) own.blend.reset();
        break;
      case ConditionChange::none: break;
    }
    // Set on every pass and not just on a change, so a body that appears while its tank is already
    // destroyed is hidden too.
    set_visible(world, body, !condition->destroyed());
    view.tanks.push_back({state.net_id, t.player, *condition, t.pose.position, body, is_own});
  };
  const uint16_t kind = tank_kind;
  for (const EntityState& state : shown.entities) {
    // The own tank is looked at once, below, from the newest snapshot. Taking it here as well
    // would list it twice and could play its effects twice.
    if (state.kind != kind || state.net_id == own.net_id) continue;
    const EntityState* told = shown_held ? shown_held->find(state.net_id) : nullptr;
    const auto body = bodies.find(state.net_id);
    // If the held snapshot is gone or lacks this tank, the drawn state supplies the condition as
    // well.
    look_at(state, told ? *told : state, false, body == bodies.end() ? null_entity : body->second);
  }
  const SnapshotState* newest = c.buffer ? c.buffer->newest() : nullptr;
  if (const EntityState* mine = newest ? newest->find(own.net_id) : nullptr) look_at(*mine, *mine, true, own.body);
  // Replaced only after the last look_at, since each one compares with the old map. Tanks not met
  // this time drop out.
  view.seen = std::move(seen);

  const auto own_condition = view.seen.find(own.net_id);
  // An own tank missing from the snapshot counts as not down, which frees the gun and puts the
  // collider back.
  const bool own_down = own_condition != view.seen.end() && own_condition->second.destroyed();
  // Set on the first update that finds the tank down and then left alone, because the respawn
  // countdown is measured from it.
  if (own_down && !view.own_destroyed_at) view.own_destroyed_at = now;
  if (!own_down) view.own_destroyed_at.reset();
  hold_own_gun(world, view, own.gun, own_down);
  set_own_solid(world, view, own.body, !own_down);
}

void add_game_view(App& app) {
  app.insert_resource(GameView{});
  // Runs after the show set, so ShownArena and the drawn bodies are those of this frame.
  app.add_system(Stage::update, "update_game_view", update_game_view)
      .after(ArenaClientSet::show)
      .reads<ArenaGame, ArenaConnection, RemoteFields, ShownArena, Replicated, ReplicationRegistry, Collider>()
      .writes<GameView, Visibility, OwnTankState, Events<SoundCue>, PredictedRules>();
}

}  // namespace zk
