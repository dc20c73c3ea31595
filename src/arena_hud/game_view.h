// The game as the joined player sees it in the world, once a game server's
// rules came (ArenaGame::rules) and the snapshots carry health: the arena's
// walls, destroyed tanks hidden with an explosion where they were, a spark
// and a cue where a bullet hit a tank, the own tank held still and its gun
// silent while destroyed, and snapped (not blended) to where it respawns.
// Every other tank goes by the picture drawn this frame (ShownArena), the own
// tank by the newest snapshot, as each is drawn. A destroyed tank meets
// nothing: the own tank's collider is put aside while it is down, others'
// stand-ins go (stand_ins.cpp). Nothing of it without a game.
#pragma once

#include "arena_client/tank_condition.h"
#include "engine/entity.h"
#include "engine/fwd.h"
#include "messages/messages.h"
#include "physics/components.h"
#include "transport/settings.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace zk {

// Marks the shared arena's walls on the client.
struct ArenaWall {};
// A one-off particle emitter, gone at `until`.
struct ArenaEffect {
  Instant until{};
};


// The four walls around `rules`' bounds, their inner faces on the bounds
// (queued boxes: drawn, with colliders the own tank and shots meet). Returns them.
std::vector<Entity> spawn_walls(World& world, const GameRules& rules);

struct GameView {
  // A tank as drawn this frame, for the names and bars above it.
  struct Tank {
    uint32_t net_id = 0;
    uint8_t player = 0;
    TankCondition condition;
    glm::vec2 position{0.0f};  // as drawn from the snapshots (the own tank: its newest)
    Entity body = null_entity;
    bool own = false;
  };
  std::vector<Tank> tanks;
  std::map<uint32_t, TankCondition> seen;  // by net id, as last drawn
  std::vector<Entity> walls;
  bool playing = false;  // the game is on: the own shots follow its rules
  std::optional<Instant> own_destroyed_at;  // since when the own tank is down
  bool own_gun_held = false;
  // The own tank's collider while it is down (the server's has none then).
  std::optional<Collider> own_collider;
  std::vector<std::pair<Entity, Instant>> effects;
};

// Whether the joined client plays a game: rules came and the snapshots carry health.
bool game_on(World& world);

// Update, after the others are drawn: everything above. Reads ArenaGame,
// ArenaConnection, RemoteFields, ShownArena, Replicated; writes GameView,
// Visibility, OwnTankState's blend, Events<SoundCue>; queues walls and effects.
void update_game_view(World& world);

// Registers GameView and update_game_view.
void add_game_view(App& app);

}  // namespace zk
