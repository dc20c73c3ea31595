// What a snapshot says of the weapons: the turret's angle on its tank body, and
// each bullet's place, motion, owner and hue.
#pragma once

namespace zk {

class ReplicationRegistry;

inline constexpr const char* bullet_kind = "bullet";

// Adds "turret angle" (the first Turret child's local rotation) to the tank
// body and declares the bullet: position (predicted from its velocity),
// velocity, player number, hue (of a hue-shifting colour; a fixed colour reads 0
// and is left alone).
void register_weapons_replication(ReplicationRegistry& registry);

}  // namespace zk
