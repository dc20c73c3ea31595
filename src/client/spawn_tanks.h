// Start-up: builds the player's assault tank and the heavy tank, each guns first,
// then turret, then body.
#pragma once

#include "engine/fwd.h"

namespace zk {

void spawn_tanks(World& world);

}  // namespace zk
