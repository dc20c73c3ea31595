// What the server tells a player who joined for the game (arena_feature_game),
// as it comes: the rules, who plays, who destroyed whom, the scoreboard. Kept
// as told; what the player sees is made from it each frame.
#pragma once

#include "messages/messages.h"
#include "transport/settings.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace zk {

struct ArenaGame {
  struct Entrant {
    std::string name;  // clean (messages/player_name.h), or "Player N" when the server's was not
    PlayerInfo::Event last = PlayerInfo::Event::present;
  };
  struct KillSeen {
    Kill kill;
    Instant at{};
  };

  std::optional<GameRules> rules;
  std::map<uint8_t, Entrant> players;  // by number, those present (left ones removed)
  std::deque<KillSeen> kills;          // newest last, the last few only
  std::optional<Scores> scores;
  Instant scores_at{};
  // Every roster change, newest last, the last few only: for the window's
  // "joined" and "left" lines.
  std::deque<std::pair<PlayerInfo, Instant>> changes;

  static constexpr size_t kept = 16;

  // The name to show for a player number: its clean name, or "Player N".
  std::string name_of(uint8_t player) const;
  void on(const GameRules& m) { rules = m; }
  void on(const PlayerInfo& m, Instant now);
  void on(const Kill& m, Instant now);
  void on(const Scores& m, Instant now);
};

}  // namespace zk
