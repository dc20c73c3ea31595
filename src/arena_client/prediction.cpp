#include "arena_client/prediction.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

namespace zk {

namespace {

float short_angle(float a) {
  const float two_pi = glm::two_pi<float>();
  a = std::fmod(a + glm::pi<float>(), two_pi);
  if (a < 0.0f) a += two_pi;
  return a - glm::pi<float>();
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

void OwnTankHistory::record(double input_tick, const TankPose& pose) {
  // The clock may stand still for a frame: the newer pose replaces the older.
  while (!records_.empty() && records_.back().tick >= input_tick) records_.pop_back();
  records_.push_back({input_tick, pose});
  while (records_.size() > capacity) records_.pop_front();
}

std::optional<TankPose> OwnTankHistory::at(double input_tick) const {
  if (records_.empty() || input_tick < records_.front().tick || input_tick > records_.back().tick) return std::nullopt;
  auto upper = std::upper_bound(records_.begin(), records_.end(), input_tick,
                                [](double t, const Record& r) { return t < r.tick; });
  if (upper == records_.end()) return records_.back().pose;
  const Record& b = *upper;
  const Record& a = *(upper - 1);
  return lerp(a.pose, b.pose, float((input_tick - a.tick) / (b.tick - a.tick)));
}

void OwnTankHistory::shift_from(double input_tick, const TankPose& delta) {
  for (Record& r : records_) {
    if (r.tick < input_tick) continue;
    r.pose.position += delta.position;
    r.pose.rotation += delta.rotation;
    r.pose.velocity += delta.velocity;
    r.pose.angular_velocity += delta.angular_velocity;
  }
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
  const glm::vec2 step = offset_ * share;
  offset_ -= step;
  rotation_offset_ -= rotation_offset_ * share;
  remaining_ -= dt;
  return glm::length(step);
}

}  // namespace zk
