// The player's shots fly here at once; a round trip later the server's
// bullets of the same player show up in its snapshots. Each of those is
// paired with the shot fired here that it is, so that the shot is drawn once,
// where it flies here, and never jumps back to where the server last saw it.
//
//   match_shots(local, fresh, ahead, tick)  which new server bullet is which local shot
//   match_own_bullets(world, shots, ...)    each snapshot: the pairs kept, and
//                                           a matched shot that strayed put back
//   take_back_unmatched(world, shots, ...)  shots the server never fired go
//
// A server bullet is paired with the nearest local shot to where it is by now.
// One the server bounced off something this end lets through (another tank:
// shots fired here fly through the unseen stand-ins) is nowhere near its local
// twin, so the rest are paired in the order both ends fired them: the oldest
// local shot fired early enough to be it.
#pragma once

#include "arena_client/replay.h"
#include "engine/entity.h"
#include "engine/fwd.h"
#include "replication/snapshot_state.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zk {

class ReplicationRegistry;

struct LocalShot {
  Entity bullet;
  glm::vec2 position{0.0f};
  float age = 0.0f;  // seconds since it was fired here
};

struct ServerShot {
  uint32_t net_id = 0;
  glm::vec2 now{0.0f};  // where the server's bullet is by now, on the own tank's timeline
};

struct ShotMatching {
  std::vector<std::pair<uint32_t, Entity>> matched;  // server net id, local shot
  std::vector<uint32_t> unmatched;                   // fired by the server only
};

inline constexpr float shot_match_distance = 120.0f;  // pixels
// A server bullet paired by order was fired here at most this long before
// the snapshot that shows it.
inline constexpr float max_shot_match_age = 0.5f;  // seconds

// `fresh` in the order the server fired them (ascending net id); `ahead`: how
// far the own timeline is past the snapshot's state, in seconds; a local shot
// younger than that less two ticks was fired after it.
ShotMatching match_shots(std::vector<LocalShot> local, std::span<const ServerShot> fresh, float ahead,
                         float tick_seconds);

// A matched shot further than this from the server's path is put on it.
inline constexpr float bullet_stray_distance = 30.0f;  // pixels
// A shot fired here that no server bullet matched by this age was never the server's.
inline constexpr float unmatched_bullet_age = 1.0f;  // seconds

// The player's own shots while joined, and how they fared.
struct OwnShots {
  std::unordered_map<uint32_t, Entity> matched;  // the server's net id -> the bullet fired here
  std::unordered_set<uint32_t> looked_at;        // own bullets of the server already matched or not
  uint64_t matched_count = 0, unmatched_count = 0, taken_back_count = 0;
};

// A snapshot's bullets by net id, where its replay drove them by now.
using ReplayedBullets = std::unordered_map<uint32_t, TankReplay::FlyingBullet>;

// The server's bullets of `player` in `held` paired with the shots fired here;
// a matched shot that has strayed from where the replay drove the server's
// (it bounced there off a tank it flew through here) is put back on its path;
// those the server retired go. `ahead`: how far the own timeline is past `held`.
void match_own_bullets(World& world, OwnShots& shots, const ReplicationRegistry& registry, uint8_t player,
                       const SnapshotState& held, const ReplayedBullets& replayed, float ahead);

// Own shots the server never fired (it saw the trigger differently) go.
void take_back_unmatched(World& world, OwnShots& shots, uint8_t player);

}  // namespace zk
