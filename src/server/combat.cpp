#include "server/combat.h"

#include "arena/arena.h"
#include "combat/combat.h"
#include "combat/plugin.h"
#include "engine/app.h"
#include "engine/commands.h"
#include "engine/events.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "server/arena_server.h"
#include "tank/replication.h"
#include "weapons/bullet.h"

#include <fmt/format.h>

#include <limits>
#include <utility>
#include <vector>

namespace zk {

namespace {

// Who fired a bullet, beyond its player number: a number a leaver freed is
// the next joiner's, and the leaver's bullets still flying must not score
// for the newcomer. The player's resume key, taken when the bullet is new.
struct FiredBy {
  uint64_t key = 0;
};

void print(World& world, const std::string& line) { world.resource<ServerOutput>().print(line); }

Player* player_by_number(Players& players, uint16_t number) {
  return number == 0 || number > std::numeric_limits<uint8_t>::max() ? nullptr : players.by_number(uint8_t(number));
}

uint16_t plus_one(uint16_t n) { return n == std::numeric_limits<uint16_t>::max() ? n : uint16_t(n + 1); }

void spawn_walls(World& world) {
  Commands cmd = world.commands();
  spawn_arena_walls(cmd, shared_arena_bounds());
}

void mark_shooters(World& world) {
  Players& players = world.resource<Players>();
  std::vector<std::pair<Entity, uint64_t>> fresh;
  world.view<const Bullet, const PlayerNumber>(exclude<FiredBy>)
      .each([&](Entity e, const Bullet&, const PlayerNumber& p) {
        const Player* shooter = player_by_number(players, p.value);
        fresh.emplace_back(e, shooter ? shooter->resume_key : 0);
      });
  for (auto& [e, key] : fresh) world.insert(e, FiredBy{key});
}

// A destroyed tank: a death for its player, a kill for the shooter unless it
// was the same player, a line, and Kill to the players of the game.
struct ScoreDestroyedTanks {
  EventReader<TankDestroyed> reader;
  void operator()(World& world) {
    Players& players = world.resource<Players>();
    for (const TankDestroyed& ev : reader.read(world.resource<Events<TankDestroyed>>())) {
      Player* victim = player_by_number(players, ev.victim);
      if (!victim) continue;  // a tank no player drives: nobody to count
      Player* killer = player_by_number(players, ev.killer);
      // The bullet goes at the stage's end, so it is still here to ask.
      const FiredBy* by = world.valid(ev.bullet) ? world.get<FiredBy>(ev.bullet) : nullptr;
      if (killer && by && killer->resume_key != by->key) killer = nullptr;
      victim->deaths = plus_one(victim->deaths);
      uint8_t killer_number = 0;
      if (killer == victim) {
        killer_number = victim->number;
        print(world, fmt::format("{} was destroyed by its own bullet", victim->name));
      } else if (killer) {
        killer_number = killer->number;
        killer->kills = plus_one(killer->kills);
        print(world, fmt::format("{} destroyed {}", killer->name, victim->name));
      } else {
        print(world, fmt::format("{} was destroyed by a player who left", victim->name));
      }
      send_to_game_players(world, ServerMessage(Kill{killer_number, victim->number}));
    }
  }
};

struct AnnounceRespawns {
  EventReader<TankRespawned> reader;
  void operator()(World& world) {
    Players& players = world.resource<Players>();
    for (const TankRespawned& ev : reader.read(world.resource<Events<TankRespawned>>()))
      if (const Player* p = player_by_number(players, ev.player)) print(world, fmt::format("{} respawned", p->name));
  }
};

}  // namespace

GameRules game_rules_for(const Player& player) {
  const ArenaBounds bounds = shared_arena_bounds();
  GameRules rules;
  rules.max_health = max_health;
  rules.bullet_damage = bullet_damage;
  rules.respawn_ms = uint16_t(respawn_seconds * 1000.0f);
  rules.protection_ms = uint16_t(protection_seconds * 1000.0f);
  rules.min_x = bounds.min.x;
  rules.min_y = bounds.min.y;
  rules.max_x = bounds.max.x;
  rules.max_y = bounds.max.y;
  rules.resume = player.resume_key;
  return rules;
}

void send_game_rules(World& world, const SocketAddress& to, const Player& player) {
  if (!(player.features & arena_feature_game)) return;
  world.resource<ServerSocket>().send(to, encode(ServerMessage(game_rules_for(player))), Delivery::reliable);
}

void send_to_game_players(World& world, const ServerMessage& message) {
  const ServerSocket& socket = world.resource<ServerSocket>();
  std::vector<uint8_t> bytes;
  for (const auto& [address, peer] : world.resource<Players>().peers()) {
    if (!peer.player || !(peer.player->features & arena_feature_game)) continue;
    if (bytes.empty()) bytes = encode(message);
    socket.send(address, bytes, Delivery::reliable);
  }
}

void ServerGamePlugin::build(App& app) const {
  app.insert_resource(RespawnPlacement{[](World& world, Entity) { return free_spawn_point(world); }});
  app.add_startup_system("spawn_arena_walls", spawn_walls).writes<Transform, GlobalTransform, Collider>();
  // The bullets' contacts become damage before the server puts bullets on the
  // grid and names them in snapshots: one that vanished this tick is neither.
  app.configure_set(Stage::post_update, CombatSet::hits).before(ServerSet::snapshots);
  app.configure_set(Stage::post_update, CombatSet::respawn).before(ServerSet::snapshots);
  app.add_system(Stage::post_update, "mark_shooters", mark_shooters)
      .before(CombatSet::hits)
      .reads<Players, Bullet, PlayerNumber>()
      .writes<FiredBy>();
  app.add_system(Stage::post_update, "score_destroyed_tanks", ScoreDestroyedTanks{})
      .after(CombatSet::hits)
      .reads<Events<TankDestroyed>, FiredBy, ServerSocket>()
      .writes<Players, ServerOutput>();
  app.add_system(Stage::post_update, "announce_respawns", AnnounceRespawns{})
      .after(CombatSet::respawn)
      .after("score_destroyed_tanks")
      .reads<Events<TankRespawned>, Players>()
      .writes<ServerOutput>();
}

}  // namespace zk
