/*
 * Pairs in two passes, by place and then by firing order; each pairing removes the local shot from
 * the by-value copy, so no shot is given out twice.
 */
#include "arena_client/own_shots.h"

#include <glm/geometric.hpp>

#include <algorithm>

namespace zk {

ShotMatching match_shots(std::vector<LocalShot> local, std::span<const ServerShot> fresh, float ahead,
                         float tick_seconds) {
  // Oldest first: the order they were fired in.
  std::stable_sort(local.begin(), local.end(), [](const LocalShot& a, const LocalShot& b) { return a.age > b.age; });
  ShotMatching out;
  std::vector<uint32_t> astray;
  for (const ServerShot& shot : fresh) {
    auto best = local.end();
    float best_distance = shot_match_distance;
    for (auto it = local.begin(); it != local.end(); ++it) {
      const float d = glm::distance(it->position, shot.now);
      if (d < best_distance) best_distance = d, best = it;
    }
    if (best == local.end()) {
      astray.push_back(shot.net_id);
      continue;
    }
    out.matched.emplace_back(shot.net_id, best->bullet);
    local.erase(best);
  }
  const float earliest = ahead - 2.0f * tick_seconds;
  // Runs only after every near match is made, so a stray bullet cannot take a shot that lies close
  // to another. With `ahead` 0.1 s and 60 ticks a second, ages from about 0.067 to 0.6 s qualify,
  // and the first found is the oldest.
  for (uint32_t net : astray) {
    const auto it = std::find_if(local.begin(), local.end(), [&](const LocalShot& s) {
      return s.age >= earliest && s.age <= ahead + max_shot_match_age;
    });
    if (it == local.end()) {
      out.unmatched.push_back(net);
      continue;
    }
    out.matched.emplace_back(net, it->bullet);
    local.erase(it);
  }
  return out;
}

}  // namespace zk
