#include "arena_client/game_state.h"

#include "messages/player_name.h"

namespace zk {
namespace {

template <typename T>
void keep_last(std::deque<T>& q, size_t n) {
  while (q.size() > n) q.pop_front();
}

}  // namespace

std::string ArenaGame::name_of(uint8_t player) const {
  if (auto it = players.find(player); it != players.end()) return it->second.name;
  return default_player_name(player);
}

void ArenaGame::on(const PlayerInfo& m, Instant now) {
  // A server is anybody's code too: a name it sends is checked like a join's.
  std::string name = clean_player_name(m.name);
  if (name.empty()) name = default_player_name(m.player);
  if (m.event == PlayerInfo::Event::left) {
    players.erase(m.player);
  } else {
    // The roster is at most the arena's 64 numbers (a u8 caps it at 256).
    players[m.player] = Entrant{name, m.event};
  }
  PlayerInfo shown = m;
  shown.name = std::move(name);
  changes.emplace_back(std::move(shown), now);
  keep_last(changes, kept);
}

void ArenaGame::on(const Kill& m, Instant now) {
  kills.push_back({m, now});
  keep_last(kills, kept);
}

void ArenaGame::on(const Scores& m, Instant now) {
  scores = m;
  scores_at = now;
}

}  // namespace zk
