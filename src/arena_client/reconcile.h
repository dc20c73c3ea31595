// The own tank reconciled with the server's word on it, as functions of the
// history of what it did here, the controls sent, and the server's state, so
// that each step is tested without a client around it.
//
// The server's state after its tick S is what the client held once it had
// driven through its input for S: input tick S + 1 here. The own tank is
// driven again from there through the inputs the server had not yet applied,
// as the server will drive it; the others' tanks with it, from where the
// server had them, on their controls, so that what pushed or blocked it is
// replayed too; and the bullets that can reach a tank before the replay ends.
//
//   auto scene = ReplayScene{server_pose, others, their_controls, bullets};
//   if (auto out = replay_own_tank(replay, history, sent, at, scene, tick)) ...
//   else if (auto c = carried_correction(server_pose, *history.at(at))) ...
//   const CorrectionVerdict v = judge_correction(before, after);
#pragma once

#include "arena_client/prediction.h"
#include "arena_client/replay.h"
#include "tank/tank_physics.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zk {

// The server's word on the own tank below this is the quantizer's rounding
// and the frames' phase, not worth a correction.
inline constexpr float correction_threshold = 1.0f;  // pixels
inline constexpr float rotation_threshold = 0.01f;   // radians
inline constexpr float snap_threshold = 150.0f;      // pixels: beyond this, no blend
// A bullet this much beyond its flight's reach of a tank cannot hit it while
// a replay lasts: half a tank, a bullet, and the tank's own drive.
inline constexpr float bullet_reach_margin = 200.0f;  // pixels

// The input tick a snapshot of server tick S describes.
inline double described_tick(uint32_t server_tick) { return double(server_tick) + 1.0; }

struct ReplayScene {
  TankPose own;                                   // the server's word on the own tank
  std::vector<TankPose> others;                   // others' tanks where the server had them
  std::vector<TankControls> others_controls;      // one each
  std::vector<TankReplay::FlyingBullet> bullets;  // where the server had them
};

struct ReplayOutcome {
  TankPose own;
  std::vector<TankPose> others;                   // in the scene's order
  std::vector<TankReplay::FlyingBullet> bullets;  // in the scene's order
};

// What was sent for a tick, if it is still held.
using SentControls = std::function<std::optional<TankControls>(uint32_t tick)>;

// The replay from input tick `at` to the history's newest record, whose
// records it rewrites tick by tick; nothing (and nothing changed) when an
// input on the way is no longer held, or there is no record.
std::optional<ReplayOutcome> replay_own_tank(TankReplay& replay, TankHistory& history, const SentControls& sent,
                                             double at, const ReplayScene& scene, double tick_seconds);

// Whether a bullet of the scene is worth replaying: it can reach the own tank
// (`own`), or, the player's own, any of `tanks`, within `seconds`.
bool bullet_can_reach(const TankReplay::FlyingBullet& bullet, bool players_own, const TankPose& own,
                      const std::vector<TankPose>& tanks, float seconds);

// With no replay (inputs no longer held): the server's word less the
// prediction, to carry on; nothing when too small to matter.
std::optional<TankCorrection> carried_correction(const TankPose& server, const TankPose& predicted);

// How a reconcile that moved the own tank from `before` to `after` is shown:
// too little to see is taken at once; more is blended over the blend's time,
// and a jump too far for a blend is snapped to. `counted`: a correction for
// the figures.
struct CorrectionVerdict {
  enum class Shown { at_once, blended, snapped };
  Shown shown = Shown::at_once;
  TankPose moved;
  float size = 0.0f;
  bool counted = false;
};
CorrectionVerdict judge_correction(const TankPose& before, const TankPose& after);

}  // namespace zk
