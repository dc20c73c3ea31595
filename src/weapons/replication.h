// What a snapshot says of the weapons: the turret's angle on its tank body, and
// each bullet's place, motion and owner.
#pragma once

namespace zk {

class ReplicationRegistry;

inline constexpr const char* bullet_kind = "bullet";

// Adds "turret angle" (the first Turret child's local rotation) to the tank
// body and declares the bullet: position (predicted from its velocity),
// velocity, player number. A bullet's colour is its player's: the client
// tints it from the player's tank, so a drifting hue costs no bytes.
void register_weapons_replication(ReplicationRegistry& registry);

}  // namespace zk
