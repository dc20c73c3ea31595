/*
 * Pairs the bullets this client fired with the ones the server reports, so that one shot is
 * followed as one bullet. match_shots() decides the pairs from positions and ages alone;
 * match_own_bullets() gathers its input from the world and the held state, then corrects strays
 * and removes what the server retired. OwnShots carries the pairs and the net ids already judged
 * from call to call. take_back_unmatched() reads those pairs, so matching has to run before it for
 * a newly confirmed bullet to be spared.
 */
#include "arena_client/own_shots.h"

#include "arena_client/remote_entities.h"
#include "engine/commands.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "physics/components.h"
#include "replication/registry.h"
#include "tank/replication.h"
#include "weapons/bullet.h"
#include "weapons/replication.h"

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

#include <cmath>

#include <algorithm>

namespace zk {

// Two passes: the nearest by place first, then by age for those with none near enough. A local
// shot is erased once paired, so it answers for one server shot at most.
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
      // Strictly nearer, so of two equally near shots the older wins, as the list is sorted oldest
      // first.
      const float d = glm::distance(it->position, shot.now);
      if (d < best_distance) best_distance = d, best = it;
    }
    if (best == local.end()) {
      // Put off until every fresh shot has been tried by place; otherwise the looser match by age
      // could take a bullet that lies right beside another server shot.
      astray.push_back(shot.net_id);
      continue;
    }
    out.matched.emplace_back(shot.net_id, best->bullet);
    local.erase(best);
  }
  // Two ticks of slack: with `ahead` at 0.2 s and 60 ticks a second, a local shot must be at least
  // about 0.167 s old.
  const float earliest = ahead - 2.0f * tick_seconds;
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

void match_own_bullets(World& world, OwnShots& shots, const ReplicationRegistry& registry, uint8_t player,
                       const SnapshotState& held, const ReplayedBullets& replayed, float ahead) {
  const uint16_t bullet = registry.kind_id(bullet_kind);
  const RemoteFields& fields = world.resource<RemoteFields>();
  std::vector<LocalShot> local;
  std::unordered_set<Entity> taken;
  // Bullets paired in earlier calls are not offered again.
  for (const auto& [net, e] : shots.matched) taken.insert(e);
  world.view<const Bullet, const PlayerNumber, const Transform>().each(
      [&](Entity e, const Bullet& b, const PlayerNumber& p, const Transform& t) {
        if (p.value == player && !taken.count(e)) local.push_back({e, glm::vec2(t.translation), b.age});
      });
  const float tick = float(1.0 / double(registry.tick_rate()));
  std::vector<ServerShot> fresh;
  for (const EntityState& es : held.entities) {
    if (es.kind != bullet || shots.looked_at.count(es.net_id)) continue;
    const RemoteBullet b = read_remote_bullet(fields, es);
    if (b.player != player) continue;
    // Judged once only: a shot left unmatched now is not tried again, or counted again, with each
    // later snapshot.
    shots.looked_at.insert(es.net_id);
    // Where the replay drove it, or else straight on.
    const auto now = replayed.find(es.net_id);
    fresh.push_back({es.net_id, now != replayed.end() ? now->second.position : b.position + b.velocity * ahead});
  }
  const ShotMatching matching = match_shots(std::move(local), fresh, ahead, tick);
  // Stored before the loop below, so a new pair is checked for straying in this same call.
  for (const auto& [net, e] : matching.matched) shots.matched[net] = e;
  shots.matched_count += matching.matched.size();
  shots.unmatched_count += matching.unmatched.size();  // not fired here: drawn as the server says
  for (const auto& [net, e] : shots.matched) {
    const auto now = replayed.find(net);  // none without a replay, or once the server retired it
    Transform* t = world.valid(e) ? world.get<Transform>(e) : nullptr;
    if (now == replayed.end() || !t) continue;
    const TankReplay::FlyingBullet& b = now->second;
    // Small differences are left alone, so the bullet does not twitch with each snapshot.
    if (glm::distance(glm::vec2(t->translation), b.position) <= bullet_stray_distance) continue;
    t->translation = glm::vec3(b.position, t->translation.z);
    // A bullet without rotation points along +y: a velocity of (0, 1) has an angle of half pi,
    // which gives a rotation of 0.
    t->set_rotation_z(std::atan2(b.velocity.y, b.velocity.x) - glm::half_pi<float>());
    if (Velocity* v = world.get<Velocity>(e)) *v = Velocity{b.velocity, 0.0f};
  }
  // A bullet the server retired goes here too.
  for (auto it = shots.matched.begin(); it != shots.matched.end();) {
    if (held.find(it->first)) {
      ++it;
      continue;
    }
    // The local bullet may be gone already; then only the pair is dropped.
    if (world.valid(it->second)) world.despawn(it->second);
    it = shots.matched.erase(it);
  }
  for (auto it = shots.looked_at.begin(); it != shots.looked_at.end();)
    it = held.find(*it) ? std::next(it) : shots.looked_at.erase(it);
}

void take_back_unmatched(World& world, OwnShots& shots, uint8_t player) {
  world.view<const Bullet, const PlayerNumber>().each([&](Entity e, const Bullet& b, const PlayerNumber& p) {
    // A younger bullet is left flying, since the server's word on it may still be on its way.
    if (p.value != player || b.age < unmatched_bullet_age) return;
    for (const auto& [net, local] : shots.matched)
      if (local == e) return;
    ++shots.taken_back_count;
    // Asked for through the world's commands, not directly as above, because the view is still
    // being walked here.
    world.commands().despawn(e);
  });
}

}  // namespace zk
