// Start-up: builds the player's assault tank and the heavy tank, each guns first,
// then turret, then body.
#pragma once

namespace zk {

class World;

void create_turret(World& world);

}  // namespace zk
