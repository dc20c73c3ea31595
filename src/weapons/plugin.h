// WeaponsPlugin: turrets, guns and bullets, and what of them is replicated
// (weapons/replication.h). Everything is shared but the server's cap on each
// player's bullets in flight (retire_oldest_bullets), which clients see as the
// oldest bullet leaving the snapshots. Installed through NetworkPluginBuilder.
#pragma once

#include "engine/fwd.h"
#include "engine/schedule.h"

namespace zk {

// The weapons plugin's systems, for other plugins' ordering.
struct WeaponSet {
  static constexpr SystemSet aim{"aim"};          // turrets turn toward the cursor
  static constexpr SystemSet fire{"fire"};        // guns fire, bullets spawn, barrels recoil
  static constexpr SystemSet bullets{"bullets"};  // bullets age and bounce
};

struct WeaponsPlugin {
  void build(App& app) const;
  void build_client(App&) const {}
  void build_server(App& app) const;
};

}  // namespace zk
