/*
 * Turns ArenaGame, the rules and a `now` from the caller into finished lines, rows and bar values,
 * and keeps nothing between calls. The two feeds drop entries outside their time window and give
 * the rest an age from age_share, which the HUD fades by. The scoreboard merges the known players
 * with the last scores, and the countdown and health bar are worked out from the rules.
 */
#include "arena_hud/hud_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace zk {
namespace {

// 3 s into a life of 6 s gives 0.5; the clamp keeps the result within 0 and 1.
float age_share(Instant at, Instant now, Clock::duration life) {
  const double share = std::chrono::duration<double>(now - at) / std::chrono::duration<double>(life);
  return float(std::clamp(share, 0.0, 1.0));
}

}  // namespace

std::string kill_line(const ArenaGame& game, const Kill& kill) {
  if (kill.killer == kill.victim) return game.name_of(kill.victim) + " was destroyed by their own bullet";
  return game.name_of(kill.killer) + " destroyed " + game.name_of(kill.victim);
}

std::vector<FeedLine> kill_feed(const ArenaGame& game, uint8_t own, Instant now) {
  std::vector<FeedLine> out;
  for (const ArenaGame::KillSeen& k : game.kills) {
    // A kill stamped later than the caller's `now` is skipped too, since it would have a negative
    // age.
    if (now - k.at >= kill_feed_time || k.at > now) continue;
    // An own number of 0 stands for no player here, so nothing is marked as yours.
    out.push_back({kill_line(game, k.kill), own != 0 && (k.kill.killer == own || k.kill.victim == own),
                   age_share(k.at, now, kill_feed_time)});
  }
  // Drops from the front: of 7 kills the first 2 go. The size check keeps the end of the erased
  // range from falling before begin.
  if (out.size() > kill_feed_length) out.erase(out.begin(), out.end() - kill_feed_length);
  return out;
}

std::vector<FeedLine> roster_lines(const ArenaGame& game, uint8_t own, Instant now) {
  std::vector<FeedLine> out;
  for (const auto& [info, at] : game.changes) {
    if (now - at >= roster_line_time || at > now) continue;
    // The player knows it joined.
    if (info.player == own && info.event == PlayerInfo::Event::joined) continue;
    const char* what = nullptr;
    switch (info.event) {
      case PlayerInfo::Event::present: continue;
      case PlayerInfo::Event::joined: what = " joined"; break;
      case PlayerInfo::Event::left: what = " left"; break;
      case PlayerInfo::Event::lost: what = " lost the connection"; break;
      case PlayerInfo::Event::back: what = " is back"; break;
    }
    if (!what) continue;  // an event this build does not know
    out.push_back({info.name + what, info.player == own, age_share(at, now, roster_line_time)});
  }
  return out;
}

std::vector<ScoreRow> scoreboard(const ArenaGame& game, uint8_t own) {
  std::map<uint8_t, ScoreRow> rows;
  // Everyone known starts at zero, so players show up even before any scores came.
  for (const auto& [number, entrant] : game.players) rows[number] = ScoreRow{number, entrant.name, 0, 0, {}, false};
  if (game.scores)
    for (const Score& s : game.scores->scores) {
      // Makes a row for a player who has a score but is not in game.players.
      ScoreRow& row = rows[s.player];
      row.player = s.player;
      if (row.name.empty()) row.name = game.name_of(s.player);
      row.kills = s.kills;
      row.deaths = s.deaths;
      row.ping_ms = s.ping_ms;
    }
  std::vector<ScoreRow> out;
  for (auto& [number, row] : rows) {
    row.own = number == own;
    out.push_back(std::move(row));
  }
  // The player number settles ties, so equal rows keep their places from frame to frame.
  std::stable_sort(out.begin(), out.end(), [](const ScoreRow& a, const ScoreRow& b) {
    if (a.kills != b.kills) return a.kills > b.kills;
    if (a.deaths != b.deaths) return a.deaths < b.deaths;
    return a.player < b.player;
  });
  return out;
}

std::string destroyed_line(const ArenaGame& game, uint8_t own, Instant down_since, Instant now) {
  // The Kill and the snapshot that shows the tank down come apart by a few
  // packets, either first.
  const Kill* by = nullptr;
  // The last match wins. With the tank down since 10 s, a kill at 9.5 s counts, while one at 5 s,
  // from an earlier death, does not.
  for (const ArenaGame::KillSeen& k : game.kills)
    if (k.kill.victim == own && k.at + std::chrono::seconds(1) >= down_since) by = &k.kill;
  const double respawn_s = game.rules ? game.rules->respawn_ms / 1000.0 : 0.0;
  const double left = respawn_s - std::chrono::duration<double>(now - down_since).count();
  // Rounded up and never below 1: with a 3 s respawn, 0.4 s down shows 3, and 3.2 s down still
  // shows 1 until the tank is back.
  const int seconds = std::max(1, int(std::ceil(left)));
  const std::string who = !by                        ? std::string("Destroyed")
                          : by->killer == by->victim ? std::string("Destroyed by your own bullet")
                                                     : "Destroyed by " + game.name_of(by->killer);
  return fmt::format("{} \u2014 back in {} s", who, seconds);
}

HealthBar health_bar(const TankCondition& condition, const GameRules& rules) {
  HealthBar bar;
  // At least 1, so a max_health of 0 does not divide by zero. Health 25 of 100 gives a share of
  // 0.25 and a hue of 30.
  const float max = std::max<float>(1.0f, float(rules.max_health));
  bar.share = std::clamp(float(condition.health) / max, 0.0f, 1.0f);
  // Hue 120 (green) at full health down to 0 (red) at none.
  bar.color = Color::hsla(120.0f * bar.share, 0.85f, 0.5f, 1.0f);
  return bar;
}

}  // namespace zk
