/*
 * Holds predicted tank poses by tick and measures how far a server pose differs from the one held
 * for the same tick. correction_between makes that difference portable, corrected applies it to a
 * pose, and shift_from applies it to the stored records. CorrectionBlend shares no state with the
 * history: it keeps the drawing offset a correction leaves and runs it down frame by frame.
 */
#include "arena_client/prediction.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

namespace zk {

namespace {

// Wraps an angle into [-pi, pi). fmod keeps the sign of its input, so a negative remainder is
// lifted by a full turn first: 3pi/2 becomes pi/2 after the fmod, then -pi/2.
float short_angle(float a) {
  const float two_pi = glm::two_pi<float>();
  a = std::fmod(a + glm::pi<float>(), two_pi);
  if (a < 0.0f) a += two_pi;
  return a - glm::pi<float>();
}

glm::vec2 rotated(glm::vec2 v, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {c * v.x - s * v.y, s * v.x + c * v.y};
}

TankPose lerp(const TankPose& a, const TankPose& b, float t) {
  TankPose out;
  out.position = a.position + (b.position - a.position) * t;
  out.rotation = a.rotation + short_angle(b.rotation - a.rotation) * t;
  out.velocity = a.velocity + (b.velocity - a.velocity) * t;
  out.angular_velocity = a.angular_velocity + (b.angular_velocity - a.angular_velocity) * t;
  return out;
}

}  // namespace

TankPose pose_difference(const TankPose& to, const TankPose& from) {
  return {to.position - from.position, short_angle(to.rotation - from.rotation), to.velocity - from.velocity,
          to.angular_velocity - from.angular_velocity};
}

void TankHistory::record(double input_tick, const TankPose& pose) {
  // The clock may stand still for a frame: the newer pose replaces the older.
  while (!records_.empty() && records_.back().tick >= input_tick) records_.pop_back();
  records_.push_back({input_tick, pose});
  while (records_.size() > capacity) records_.pop_front();
}

std::optional<TankPose> TankHistory::at(double input_tick) const {
  if (records_.empty() || input_tick < records_.front().tick || input_tick > records_.back().tick) return std::nullopt;
  auto upper = std::upper_bound(records_.begin(), records_.end(), input_tick,
                                [](double t, const Record& r) { return t < r.tick; });
  // Past the range check, this happens only when input_tick equals the newest tick. Otherwise
  // upper has a record before it, and since ticks strictly ascend the division below is never by
  // zero.
  if (upper == records_.end()) return records_.back().pose;
  const Record& b = *upper;
  const Record& a = *(upper - 1);
  return lerp(a.pose, b.pose, float((input_tick - a.tick) / (b.tick - a.tick)));
}

TankCorrection correction_between(const TankPose& server, const TankPose& predicted) {
  const TankPose d = pose_difference(server, predicted);
  return {d.position, d.rotation,
          rotated(server.velocity, -server.rotation) - rotated(predicted.velocity, -predicted.rotation),
          d.angular_velocity};
}

TankPose corrected(const TankPose& pose, const TankCorrection& c) {
  TankPose out = pose;
  out.position += c.position;
  out.rotation += c.rotation;
  // Needs out.rotation already corrected: the velocity is taken into the old heading's axes,
  // adjusted there, and turned out along the new heading.
  out.velocity = rotated(rotated(pose.velocity, -pose.rotation) + c.local_velocity, out.rotation);
  out.angular_velocity += c.angular_velocity;
  return out;
}

void TankHistory::shift_from(double input_tick, const TankCorrection& c) {
  for (Record& r : records_)
    if (r.tick >= input_tick) r.pose = corrected(r.pose, c);
}

void CorrectionBlend::correct(glm::vec2 delta, float rotation) {
  offset_ -= delta;
  rotation_offset_ -= rotation;
  remaining_ = duration;
}

float CorrectionBlend::advance(double dt) {
  if (remaining_ <= 0.0 || dt <= 0.0) return 0.0f;
  // The last frame of the blend takes what is left, so the offset ends at zero.
  const float share = float(std::min(1.0, dt / remaining_));
  // The share grows as the time shrinks, so the glide is even: at 60 frames a second 6 px goes as
  // 1/6 of 6, then 1/5 of 5, 1 px each frame.
  const glm::vec2 step = offset_ * share;
  offset_ -= step;
  rotation_offset_ -= rotation_offset_ * share;
  remaining_ -= dt;
  return glm::length(step);
}

}  // namespace zk
