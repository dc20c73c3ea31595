// The tanks and bullets of the shared arena on the client: the player's own
// tank (driven here) and the others' (drawn from snapshots), each in its
// player's accent hue.
#pragma once

#include "arena_client/prediction.h"
#include "arena_client/tank_condition.h"
#include "engine/entity.h"
#include "engine/fwd.h"
#include "replication/registry.h"
#include "replication/snapshot_state.h"
#include "tank/tank_physics.h"

#include <glm/vec2.hpp>

#include <cstdint>

namespace zk {

// The snapshot fields the client reads, looked up once when the app starts
// (a resource): a field the registry lacks stops the app there, instead of
// reading as 0 in every snapshot.
struct RemoteFields {
  RemoteFields() = default;
  explicit RemoteFields(const ReplicationRegistry& registry);
  FieldHandle tank_x, tank_y, rotation, tank_vx, tank_vy, angular_velocity, turret_angle, tank_player;
  FieldHandle bullet_x, bullet_y, bullet_vx, bullet_vy, bullet_player;
  // Only a build of the game declares these; without them there is no game.
  ConditionFields condition;
};

// A tank body's snapshot fields, as numbers.
struct RemoteTank {
  TankPose pose;
  float turret_angle = 0.0f;
  uint8_t player = 0;
};
RemoteTank read_remote_tank(const RemoteFields& fields, const EntityState& state);

struct RemoteBullet {
  glm::vec2 position{0.0f};
  glm::vec2 velocity{0.0f};
  uint8_t player = 0;
};
RemoteBullet read_remote_bullet(const RemoteFields& fields, const EntityState& state);

// A tank body's place and motion; a body with a Transform put at `pose` (it keeps its depth).
TankPose body_pose(World& world, Entity body);
void set_body_pose(World& world, Entity body, const TankPose& pose);

// The player's own tank where the server placed it: the keys drive it, the
// mouse aims it, the left button fires (its bullets carry the player's number),
// the camera follows it. Returns the body; its gun into `gun` when given.
Entity spawn_own_tank(World& world, uint8_t player, const RemoteTank& at, Entity* gun = nullptr);

// The spawn hooks of tank bodies and bullets the client has not seen: drawn
// only; what the own tank meets is the tank's proxy.
void register_remote_spawns(ReplicationRegistry& registry);

// Another tank *now*, for the physics here: an unseen tank body on the own
// tank's timeline, which the own tank pushes and is pushed by as on the server.
// Drawn tanks are a little in the past; met there, the own tank would be
// stopped by a tank that has moved on, or could not push one it is pushing,
// and the server would correct it every snapshot. Its controls are the
// server's word where a snapshot carries them; else they are guessed from how
// it moves: the throttle from how its speed changed since it was seen
// `seconds` before (`earlier`), or else the one that keeps its speed; the steer
// that keeps its turn. It keeps them until the server says otherwise.
struct TankProxy {};
Entity spawn_tank_proxy(World& world, const TankPose& at, const TankControls& controls = {});
// Puts a stand-in at `at`, driven with `controls` when given. One spawned this
// frame has its components only once the stage's commands apply (a frame may
// bring several snapshots): it is then placed by a command queued after them.
void place_tank_proxy(World& world, Entity proxy, const TankPose& at, const TankControls* controls);
// Its controls only, likewise.
void drive_tank_proxy(World& world, Entity proxy, const TankControls& controls);
void guess_proxy_controls(World& world, Entity proxy, const TankPose& seen, const TankPose* earlier = nullptr,
                          float seconds = 0.0f);

}  // namespace zk
