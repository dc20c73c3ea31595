/*
 * Turns fire requests into physics-driven bullet entities and decides when they leave the world.
 * Each bullet starts at age 0 and update_bullets advances that age, which serves both the lifetime
 * limit and the choice of the oldest when a player has too many. PlayerNumber ties a bullet to its
 * owner for that cap. Spawning and despawning both go through Commands.
 */
#include "weapons/bullet.h"

#include "tank/replication.h"

#include "assets/assets.h"
#include "assets/sprite.h"
#include "engine/commands.h"
#include "engine/time.h"
#include "engine/transform.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/constants.hpp>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zk {

void SpawnBullets::operator()(World& world) {
  auto& events = world.resource<Events<SpawnBulletEvent>>();
  // With nothing unread, leave before the texture is requested.
  if (reader.unread(events) == 0) {
    reader.read(events);
    return;
  }
  const ImageHandle texture = world.resource<AssetServer>().load(bullet_texture);
  Commands cmd = world.commands();
  for (const SpawnBulletEvent& ev : reader.read(events)) {
    Sprite sprite;
    sprite.color = ev.color.shown_color();
    sprite.custom_size = glm::vec2(12.0f, 35.0f);
    sprite.texture = texture;
    Transform t = Transform::from_xyz(ev.position.x, ev.position.y, 0.0f);
    t.set_rotation_z(ev.angle);
    // The angle is measured from +y but cosine and sine measure from +x, hence the quarter turn:
    // angle 0 gives dir = pi/2 and an impulse of about (0, 30).
    const float dir = ev.angle + glm::half_pi<float>();
    Entity bullet =
        cmd.spawn(Bullet{0.0f, ev.angle}, sprite, t, GlobalTransform::from(t), Visibility{}, RigidBody::dynamic,
                  Collider::ball(bullet_radius), bullet_restitution,
                  ExternalImpulse{bullet_impulse * glm::vec2(std::cos(dir), std::sin(dir)), 0.0f}, Velocity{},
                  ActiveEvents{}, CollisionGroups{bullet_group, 0xFFFF}, ev.color)
            .id();
    // Without a PlayerNumber, a local gun's bullet is passed over by retire_oldest_bullets.
    if (ev.player != 0) cmd.insert(bullet, PlayerNumber{ev.player});
  }
}

void DetectBulletHits::operator()(World& world) {
  // Hits have no game effect beyond the bounce; the events are only consumed.
  reader.read(world.resource<Events<CollisionEvent>>());
}

void update_bullets(World& world) {
  const float dt = world.resource<Time>().delta_seconds();
  Commands cmd = world.commands();
  world.view<Bullet>().each([&](Entity e, Bullet& b) {
    b.age += dt;
    if (b.age >= bullet_lifetime) cmd.despawn(e);
  });
}

void retire_oldest_bullets(World& world) {
  const auto& players = world.pool<PlayerNumber>();
  std::unordered_map<uint16_t, size_t> alive;
  world.view<const Bullet>().each([&](Entity e, const Bullet&) {
    if (const PlayerNumber* p = players.get(e); p && p->value != 0) ++alive[p->value];
  });
  std::unordered_map<uint16_t, std::vector<std::pair<float, Entity>>> over;  // player -> (age, bullet)
  for (const auto& [player, n] : alive)
    if (n > max_bullets_per_player) over[player].reserve(n);
  if (over.empty()) return;
  world.view<const Bullet>().each([&](Entity e, const Bullet& b) {
    const PlayerNumber* p = players.get(e);
    if (!p) return;
    if (auto it = over.find(p->value); it != over.end()) it->second.emplace_back(b.age, e);
  });
  Commands cmd = world.commands();
  for (auto& [player, bullets] : over) {
    // Only players over the cap are in the map, so the unsigned subtraction cannot wrap. With 35
    // bullets, retired is begin + 3: nth_element puts the three greatest ages before it without
    // fully sorting, and 32 stay.
    const auto retired = bullets.begin() + std::ptrdiff_t(bullets.size() - max_bullets_per_player);
    std::nth_element(bullets.begin(), retired, bullets.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto it = bullets.begin(); it != retired; ++it) cmd.despawn(it->second);
  }
}

}  // namespace zk
