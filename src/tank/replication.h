// What a snapshot says of a tank body: place, heading, motion and whose it is.
// The weapons add the turret's angle to the same kind.
#pragma once

#include <cstdint>

namespace zk {

class ReplicationRegistry;

inline constexpr const char* tank_body_kind = "tank body";

// The player a tank (and each bullet it fires) belongs to.
struct PlayerNumber {
  uint16_t value = 0;
};

// Declares the tank body's replicated fields: position and rotation (predicted
// from the linear and angular velocity), both velocities, player number.
void register_tank_replication(ReplicationRegistry& registry);

}  // namespace zk
