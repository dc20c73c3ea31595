// Turrets: the middle link of a tank (body → turret → guns). Controllable turrets
// turn every frame so that their +y axis points at the mouse.
#pragma once

#include "assets/handles.h"
#include "engine/commands.h"

#include <glm/vec2.hpp>

namespace zk {

struct Turret {};

// Where a turret aimed from elsewhere (a player of the server) points, in world
// pixels; a Controllable turret follows the mouse instead.
struct AimTarget {
  glm::vec2 point{0.0f};
};

// The dark layer's z relative to its turret.
inline constexpr float turret_dark_z = -0.5f;

class TurretBuilder {
 public:
  // Queues a turret at (0, 0, 2) relative to its future parent, visible.
  explicit TurretBuilder(Commands commands);
  TurretBuilder& controllable();
  // Makes `gun` a child; guns keep their own relative transforms.
  TurretBuilder& with_gun(Entity gun);
  // An untinted tank-canvas-sized child sprite half a z unit below the turret: above the
  // body's dark layer (one unit below the turret), below the guns.
  TurretBuilder& with_dark_graphics(ImageHandle image);
  Entity build() const { return turret_; }

 private:
  Commands cmd_;
  Entity turret_;
};

// The signed angle from +y to `d` (counter-clockwise positive); 0 for the zero vector.
float angle_from_up(float dx, float dy);

// Reads WorldMousePos and each controllable turret's GlobalTransform; writes its
// local rotation so that its world rotation faces the mouse.
void update_turrets(World& world);

}  // namespace zk
