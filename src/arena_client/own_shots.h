// The player's shots fly here at once; a round trip later the server's
// bullets of the same player show up in its snapshots. Each of those is
// paired with the shot fired here that it is, so that the shot is drawn once,
// where it flies here, and never jumps back to where the server last saw it.
//
//   match_shots(local, fresh, ahead, tick)  which new server bullet is which local shot
//
// A server bullet is paired with the nearest local shot to where it is by now.
// One the server bounced off something this end lets through (another tank:
// shots fired here fly through the unseen stand-ins) is nowhere near its local
// twin, so the rest are paired in the order both ends fired them: the oldest
// local shot fired early enough to be it.
#pragma once

#include "engine/entity.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace zk {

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

}  // namespace zk
