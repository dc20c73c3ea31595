/*
 * Drives the own tank again from the server's state through the inputs sent since, and judges how
 * the resulting jump is shown. A caller first picks the bullets worth driving with
 * bullet_can_reach, then replays the scene; when that returns nothing, carried_correction gives a
 * plain difference to add instead. Either way judge_correction compares the poses from before and
 * after. The functions work on the history, the replay and plain poses, never on the world.
 */
#include "arena_client/reconcile.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace zk {

std::optional<ReplayOutcome> replay_own_tank(TankReplay& replay, TankHistory& history, const SentControls& sent,
                                             double at, const ReplayScene& scene, double tick_seconds) {
  // Gathered first, so that a replay that cannot finish changes nothing.
  const std::optional<double> newest = history.newest_tick();
  if (!newest) return std::nullopt;
  // Whole ticks, as sums of frame lengths, may be a hair off.
  constexpr double hair = 1e-3;
  // An `at` of 41.9998 counts as tick 42; a bare floor would ask for the controls of 41 as well.
  const double first_tick = std::floor(at + hair);
  std::vector<TankControls> own_controls;
  for (double k = first_tick; k < *newest - hair; k += 1.0) {
    const std::optional<TankControls> c = sent(uint32_t(k));
    if (!c) return std::nullopt;
    own_controls.push_back(*c);
  }
  if (scene.others_controls.size() != scene.others.size()) return std::nullopt;

  // The own tank takes index 0 in both lists and the others follow from 1, which is why their
  // poses are read back at i + 1.
  std::vector<TankPose> poses{scene.own};
  poses.insert(poses.end(), scene.others.begin(), scene.others.end());
  std::vector<TankControls> controls{TankControls{}};
  controls.insert(controls.end(), scene.others_controls.begin(), scene.others_controls.end());
  replay.start(poses, scene.bullets);
  double from = at;
  history.rewrite_from(at, [&](double to, TankPose& record) {
    // Records can lie between whole ticks, so the way to each is cut where the controls change:
    // from 42.0 to a record at 43.5, one step to 43 on the controls of 42, then half a tick on
    // those of 43.
    while (from < to - hair) {
      const double k = std::floor(from + hair);
      const double next = std::min(to, k + 1.0);
      const size_t i = size_t(std::max(0.0, k - first_tick));
      if (i < own_controls.size()) controls[0] = own_controls[i];
      if (!replay.step(controls, float((next - from) * tick_seconds))) break;
      from = next;
    }
    record = replay.pose(0);
  });
  ReplayOutcome out;
  out.own = replay.pose(0);
  for (size_t i = 0; i < scene.others.size(); ++i) out.others.push_back(replay.pose(i + 1));
  for (size_t i = 0; i < scene.bullets.size(); ++i) out.bullets.push_back(replay.bullet(i));
  return out;
}

bool bullet_can_reach(const TankReplay::FlyingBullet& bullet, bool players_own, const TankPose& own,
                      const std::vector<TankPose>& tanks, float seconds) {
  const float reach = glm::length(bullet.velocity) * seconds + bullet_reach_margin;
  auto reaches = [&](const TankPose& t) { return glm::distance(bullet.position, t.position) <= reach; };
  if (reaches(own)) return true;
  return players_own && std::any_of(tanks.begin(), tanks.end(), reaches);
}

std::optional<TankCorrection> carried_correction(const TankPose& server, const TankPose& predicted) {
  const TankCorrection error = correction_between(server, predicted);
  if (glm::length(error.position) < correction_threshold && std::abs(error.rotation) < rotation_threshold)
    return std::nullopt;
  return error;
}

CorrectionVerdict judge_correction(const TankPose& before, const TankPose& after) {
  CorrectionVerdict v;
  v.moved = pose_difference(after, before);
  v.size = glm::length(v.moved.position);
  if (v.size < correction_threshold && std::abs(v.moved.rotation) < rotation_threshold) return v;
  // A turn alone can be blended without being counted: 0.4 pixels and 0.05 radians pass the
  // rotation threshold but not the one for distance.
  v.shown = v.size < snap_threshold ? CorrectionVerdict::Shown::blended : CorrectionVerdict::Shown::snapped;
  v.counted = v.size >= correction_threshold;
  return v;
}

}  // namespace zk
