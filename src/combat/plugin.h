// CombatPlugin: the rules of combat (combat/combat.h). Shared: the replicated
// fields (combat/replication.h), so that both ends read snapshots alike.
// Server: the rules themselves; the client reads their outcome.
// Installed through NetworkPluginBuilder, after the tank and weapons plugins.
#pragma once

#include "engine/fwd.h"
#include "engine/schedule.h"

namespace zk {

// The combat plugin's systems, for other plugins' ordering.
struct CombatSet {
  static constexpr SystemSet hold{"hold destroyed tanks"};  // Update, before drive, aim and fire
  static constexpr SystemSet hits{"bullet hits"};           // PostUpdate: contacts become damage
  static constexpr SystemSet respawn{"respawn"};            // PostUpdate, after hits: timers run out
};

struct CombatPlugin {
  // Off: a server that does not offer the game (arena_server.h) keeps the
  // sandbox, bullets only bounce; the fields are declared all the same, so
  // that every build of this layout reads its snapshots.
  bool rules = true;
  void build(App& app) const;
  void build_client(App& app) const;
  void build_server(App& app) const;
};

}  // namespace zk
