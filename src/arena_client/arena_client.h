// ArenaClientPlugin: the client's half of the shared arena.
//
// A server that announces the extension is joined (the join repeated until the
// first snapshot shows it counted); from then on the arena is the server's:
//
//   - the local tanks give way to the player's own tank, driven by the keys and
//     predicted on the client's physics at once, in whole server ticks on the
//     engine's fixed tick, and reconciled with what the server says of it a
//     round trip later (corrections shown over 100 ms);
//   - every other tank and bullet comes from the snapshots, drawn between two
//     of them a little in the past (interpolation.h); the own tank meets the
//     other tanks where they are by now (an unseen stand-in each, driven with
//     the controls the server says they have, where it says);
//   - the player's bullets fly at once and are matched with the server's
//     (own_shots.h);
//   - inputs go to the server once per tick, each message with the last few.
//
// A farewell, a disconnect or two seconds without a snapshot brings back the
// local arena as at start. A server that announces nothing is never joined: the
// client then sends only what it sent before (Connect, repeated while no
// answer comes, and heartbeats).
//
// Needs ClientPlugin, the tank and weapons plugins (their replication), the
// physics and the camera. Registers ArenaStats, a resource per concern (the
// connection and its session, the input timeline, the own tank, the stand-ins,
// the own shots, the stats, the picture) and its systems in ArenaClientSet;
// sets the fixed tick's rate to the server's. docs/architecture.md, "The
// joined client", walks through the files.
#pragma once

#include "engine/fwd.h"
#include "engine/schedule.h"

#include <functional>

namespace zk {

struct ArenaClientSet {
  static constexpr SystemSet receive{"arena receive"};  // join, snapshots, own-tank corrections (Update)
  static constexpr SystemSet inputs{"arena inputs"};    // this frame's inputs out (Update)
  static constexpr SystemSet show{"arena show"};        // others drawn at the interpolated tick (Update)
  static constexpr SystemSet record{"arena record"};    // own pose kept, correction drawn (PostUpdate)
};

// Marks the player's own tank body while joined.
struct OwnTank {};

struct ArenaClientPlugin {
  // Builds the local arena's tanks again when the player leaves the server's.
  std::function<void(World&)> spawn_local;
  void build(App& app) const;
};

}  // namespace zk
