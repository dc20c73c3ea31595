// Tanks driven again from the server's word, with what they meet on the way:
// the own tank, the others' and the bullets in flight, in a physics world of
// their own with the arena's obstacles, tick by tick as the server drives them.
//
//   TankReplay replay;
//   replay.start({own, other}, bullets);  // where the server had them
//   replay.step({own_controls, guess}, dt);
//   replay.pose(0);                       // where the own tank got to
//
// The bodies are the game's own tank and bullet bodies under the same physics,
// so a tank nothing else touches lands where the client's physics takes it.
#pragma once

#include "arena/arena.h"
#include "arena_client/prediction.h"
#include "base/result.h"
#include "engine/entity.h"
#include "tank/tank_physics.h"

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace zk {

class World;

class TankReplay {
 public:
  TankReplay();
  ~TankReplay();
  TankReplay(TankReplay&&) noexcept;
  TankReplay& operator=(TankReplay&&) noexcept;

  struct FlyingBullet {
    glm::vec2 position{0.0f};
    glm::vec2 velocity{0.0f};
  };
  // Starts over with one tank at each pose and the bullets; those of the last
  // replay go.
  void start(std::span<const TankPose> poses, std::span<const FlyingBullet> bullets = {});
  // One step of `dt` seconds, each tank driven by its controls (one each:
  // another count is an error, and nothing moves).
  Result<void> step(std::span<const TankControls> controls, float dt);
  // A tank or bullet not in the replay is at rest at the origin.
  TankPose pose(size_t tank) const;
  // Where bullet `i` of start's list has got to: bounced off the obstacles and
  // tanks as the server's would have.
  FlyingBullet bullet(size_t i) const;
  size_t size() const { return tanks_.size(); }
  // The walls of a game server's arena (its rules' bounds), or none: a tank
  // the server stops at a wall stops there in the replay too.
  void set_walls(const std::optional<ArenaBounds>& bounds);

 private:
  std::unique_ptr<World> world_;
  std::vector<Entity> tanks_;
  std::vector<Entity> bullets_;
  std::optional<ArenaBounds> walls_at_;
  std::vector<Entity> walls_;
};

}  // namespace zk
