// What the game's text shows, made from ArenaGame each frame (no drawing here,
// so that each line is tested without a window): the kill feed, the
// scoreboard, the own tank's "destroyed" line, who came and went, and the
// health bar above a tank.
#pragma once

#include "arena_client/game_state.h"
#include "arena_client/tank_condition.h"
#include "base/color.h"
#include "transport/settings.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zk {

inline constexpr size_t kill_feed_length = 5;
inline constexpr std::chrono::seconds kill_feed_time{6};
inline constexpr std::chrono::seconds roster_line_time{4};

// "Ann destroyed Bob"; by one's own bullet, "Bob was destroyed by their own bullet".
std::string kill_line(const ArenaGame& game, const Kill& kill);

struct FeedLine {
  std::string text;
  bool yours = false;  // the own player destroyed or was destroyed
  float age = 0.0f;    // share of its time shown, 0 (new) to 1 (about to go)
};
// The last few kills of the last few seconds, oldest first.
std::vector<FeedLine> kill_feed(const ArenaGame& game, uint8_t own, Instant now);

// "Ann joined", "Ann left", "Ann lost the connection", "Ann is back", for a few
// seconds each, oldest first; those already there when one joined are not
// news, nor is the own join.
std::vector<FeedLine> roster_lines(const ArenaGame& game, uint8_t own, Instant now);

struct ScoreRow {
  uint8_t player = 0;
  std::string name;
  uint32_t kills = 0, deaths = 0;
  std::optional<uint32_t> ping_ms;  // none before the first Scores
  bool own = false;
};
// Everyone present or scored: most kills first, then fewest deaths, then number.
std::vector<ScoreRow> scoreboard(const ArenaGame& game, uint8_t own);

// While the own tank is down: "Destroyed by Ann — back in 3 s" (counting down
// from the rules' respawn time since `down_since`).
std::string destroyed_line(const ArenaGame& game, uint8_t own, Instant down_since, Instant now);

// Above a tank: its player's name (ArenaGame::name_of) and its health.
struct HealthBar {
  float share = 0.0f;  // of the bar filled, 0..1
  Color color;         // green when whole, through yellow, red when low
};
HealthBar health_bar(const TankCondition& condition, const GameRules& rules);

}  // namespace zk
