// What a snapshot says of combat: each tank body's health (0: destroyed) and
// whether it is protected after a respawn. Declared after the tank's and the
// weapons' fields, so every end that reads snapshots adds the combat plugin
// (or calls this) after those two.
#pragma once

namespace zk {

class ReplicationRegistry;

// Adds "health" (small_int(255)) and "shielded" (small_int(1)) to the tank body.
// A tank without Health reads as full (a client never has one: it only reads
// the fields); writing them back changes only a tank that has them.
void register_combat_replication(ReplicationRegistry& registry);

}  // namespace zk
