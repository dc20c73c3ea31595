// The test arena: four fixed boxes, placed at start-up by `spawn_arena`.
#pragma once

#include "assets/assets.h"
#include "base/color.h"
#include "engine/commands.h"

namespace zk {

inline constexpr Color arena_box_tint{0.1484375f, 0.16796875f, 0.24609375f, 1.0f};

// Queues one fixed box: a tinted rectangle sprite with a cuboid collider, no body.
void spawn_box(Commands& commands, AssetServer& assets, float x, float y, float width, float height);

// Start-up: gravity off, then the four arena boxes in order.
void spawn_arena(World& world);

}  // namespace zk
