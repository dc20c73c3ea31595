#include "server/server_bots.h"

#include "arena/arena.h"
#include "engine/app.h"
#include "engine/transform.h"
#include "messages/player_name.h"
#include "physics/components.h"
#include "replication/registry.h"
#include "server/arena_server.h"
#include "server/roster.h"
#include "tank/tank_physics.h"
#include "weapons/gun.h"
#include "weapons/turret.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <random>
#include <unordered_map>

namespace zk {
namespace {

// What a bot has in mind.
struct Brain {
  glm::vec2 goal{0.0f};
  uint32_t goal_ticks = 0;     // since it chose the goal
  glm::vec2 checked_at{0.0f};  // where it was at the last stuck check
  uint32_t reverse_ticks = 0;  // backing out while > 0
  float reverse_steer = 1.0f;
  bool has_goal = false;
};

struct ServerBots {
  size_t wanted = 0;
  size_t added = 0;
  std::mt19937 rng;
  std::unordered_map<uint8_t, Brain> brains;  // by player number
};

constexpr float fire_range = 700.0f;        // px: beyond it, shots mostly miss
constexpr float fire_cone = 0.07f;          // rad, about 4 degrees
constexpr uint32_t stuck_check_ticks = 45;  // 0.75 s
constexpr float stuck_distance = 12.0f;     // px moved in that time
constexpr uint32_t reverse_for_ticks = 50;
constexpr uint32_t give_up_goal_ticks = 8 * 60;
constexpr float goal_reached = 90.0f;

// Where bots wander: the obstacles' bounds, a little inside them.
struct Area {
  glm::vec2 min{0.0f}, max{0.0f};
};
Area wander_area() {
  Area a{glm::vec2(1e9f), glm::vec2(-1e9f)};
  for (const ArenaRect& r : arena_obstacles()) {
    a.min = glm::min(a.min, r.center - r.size * 0.5f);
    a.max = glm::max(a.max, r.center + r.size * 0.5f);
  }
  return a;
}

// Whether the segment crosses an obstacle (slab test against each box).
bool blocked(glm::vec2 from, glm::vec2 to) {
  const glm::vec2 d = to - from;
  for (const ArenaRect& r : arena_obstacles()) {
    const glm::vec2 lo = r.center - r.size * 0.5f, hi = r.center + r.size * 0.5f;
    float t0 = 0.0f, t1 = 1.0f;
    bool misses = false;
    for (int axis = 0; axis < 2 && !misses; ++axis) {
      if (std::abs(d[axis]) < 1e-6f) {
        misses = from[axis] < lo[axis] || from[axis] > hi[axis];
        continue;
      }
      float a = (lo[axis] - from[axis]) / d[axis], b = (hi[axis] - from[axis]) / d[axis];
      if (a > b) std::swap(a, b);
      t0 = std::max(t0, a);
      t1 = std::min(t1, b);
      misses = t0 > t1;
    }
    if (!misses) return true;
  }
  return false;
}

float signed_angle(glm::vec2 from, glm::vec2 to) {
  return std::atan2(from.x * to.y - from.y * to.x, glm::dot(from, to));
}

// A destroyed tank has no collider until it respawns: nothing to aim at or drive.
bool alive(World& world, Entity tank) { return world.valid(tank) && world.pool<Collider>().get(tank) != nullptr; }

void add_bots(World& world) {
  ServerBots& bots = world.resource<ServerBots>();
  if (bots.added >= bots.wanted) return;
  // One a tick: each spawn point is chosen clear of the tanks already there.
  Players& players = world.resource<Players>();
  const std::optional<uint8_t> number = players.free_number();
  const std::optional<uint32_t> net_id = number ? world.resource<NetIds>().take() : std::nullopt;
  if (!net_id) {
    world.resource<ServerOutput>().print(
        fmt::format("Added {} of {} bots: the arena is full", bots.added, bots.wanted));
    bots.wanted = bots.added;
    return;
  }
  ++bots.added;
  Player bot = new_player(world, *number, *net_id);
  bot.name = unique_player_name(players, fmt::format("Bot {}", bots.added), *number);
  const Player& added = players.add_bot(std::move(bot));
  world.resource<ServerOutput>().print(fmt::format("Player {} joined as a bot: {}", added.number, added.name));
  on_player_joined(world, nullptr, added, Arrival::joined);
}

void drive_bots(World& world) {
  ServerBots& bots = world.resource<ServerBots>();
  Players& players = world.resource<Players>();
  auto& transforms = world.pool<Transform>();
  auto& globals = world.pool<GlobalTransform>();
  auto& controls = world.pool<TankControls>();
  auto& aims = world.pool<AimTarget>();
  auto& triggers = world.pool<GunTrigger>();
  // Every living tank, to pick the nearest opponent from.
  struct Target {
    uint8_t number;
    glm::vec2 at;
  };
  std::vector<Target> targets;
  players.for_each_player([&](const Player& p) {
    if (!alive(world, p.tank)) return;
    if (const Transform* t = transforms.get(p.tank)) targets.push_back({p.number, glm::vec2(t->translation)});
  });
  const Area area = wander_area();
  for (Player& bot : players.bots()) {
    TankControls* drive = controls.get(bot.tank);
    const Transform* body = transforms.get(bot.tank);
    GunTrigger trigger{};
    if (!drive || !body || !alive(world, bot.tank)) {
      if (drive) *drive = {};
      for (Entity gun : bot.guns)
        if (GunTrigger* t = triggers.get(gun)) *t = {};
      continue;
    }
    Brain& brain = bots.brains[bot.number];
    const glm::vec2 at(body->translation);
    const glm::vec2 forward(body->rotation * glm::vec3(0, 1, 0));

    // Wander: a goal somewhere in the arena, a new one when reached, given
    // up on, or after backing out of a corner.
    std::uniform_real_distribution<float> ux(area.min.x, area.max.x), uy(area.min.y, area.max.y);
    if (!brain.has_goal || glm::distance(at, brain.goal) < goal_reached || ++brain.goal_ticks > give_up_goal_ticks) {
      brain.goal = {ux(bots.rng), uy(bots.rng)};
      brain.goal_ticks = 0;
      brain.has_goal = true;
      brain.checked_at = at;
    }
    if (brain.reverse_ticks > 0) {
      *drive = {-1.0f, brain.reverse_steer};
      if (--brain.reverse_ticks == 0) brain.has_goal = false;
    } else {
      const float turn = signed_angle(forward, brain.goal - at);
      *drive = {std::abs(turn) < 1.0f ? 1.0f : 0.3f, std::clamp(turn * 2.0f, -1.0f, 1.0f)};
      if (brain.goal_ticks % stuck_check_ticks == stuck_check_ticks - 1) {
        if (glm::distance(at, brain.checked_at) < stuck_distance) {
          brain.reverse_ticks = reverse_for_ticks;
          brain.reverse_steer = std::bernoulli_distribution(0.5)(bots.rng) ? 1.0f : -1.0f;
        }
        brain.checked_at = at;
      }
    }

    // Aim at the nearest living opponent; fire when the gun points at it and
    // no obstacle is in the way.
    const Target* nearest = nullptr;
    for (const Target& t : targets)
      if (t.number != bot.number && (!nearest || glm::distance(t.at, at) < glm::distance(nearest->at, at)))
        nearest = &t;
    if (AimTarget* aim = aims.get(bot.turret)) aim->point = nearest ? nearest->at : at + forward * 200.0f;
    if (nearest && glm::distance(nearest->at, at) <= fire_range && !blocked(at, nearest->at)) {
      for (Entity gun : bot.guns) {
        const GlobalTransform* g = globals.get(gun);
        if (!g) continue;
        const glm::vec3 axis = g->matrix[1];
        const glm::vec2 muzzle(g->translation());
        if (std::abs(signed_angle(glm::vec2(axis), nearest->at - muzzle)) < fire_cone) trigger.held = input_button_left;
      }
    }
    const uint8_t pressed = uint8_t(trigger.held & ~bot.buttons);
    bot.buttons = trigger.held;
    for (Entity gun : bot.guns)
      if (GunTrigger* t = triggers.get(gun)) *t = {trigger.held, pressed};
  }
}

}  // namespace

void ServerBotsPlugin::build(App& app) {
  ServerBots bots;
  bots.wanted = std::min(count, max_server_bots);
  bots.rng.seed(seed);
  app.insert_resource(std::move(bots));
  app.add_system(Stage::pre_update, "add_server_bots", add_bots)
      .after(ServerSet::receive)
      .after("expire_lost_players")
      .before(ServerSet::inputs)
      .reads<ReplicationRegistry, Transform>()
      .writes<ServerBots, Players, NetIds, ServerOutput>();
  app.add_system(Stage::pre_update, "drive_server_bots", drive_bots)
      .after("add_server_bots")
      .before(ServerSet::inputs)
      .reads<Transform, GlobalTransform, Collider>()
      .writes<ServerBots, Players, TankControls, AimTarget, GunTrigger>();
}

}  // namespace zk
