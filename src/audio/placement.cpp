#include "audio/placement.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <numbers>

namespace zk {

Placement place_sound(glm::vec2 source, glm::vec2 listener, const Hearing& hearing) {
  const glm::vec2 offset = source - listener;
  const float distance = glm::length(offset);
  Placement p;
  if (!std::isfinite(distance) || distance >= hearing.silent_radius) {
    p.gain = 0.0f;
  } else if (distance > hearing.full_radius) {
    // Squared, so that the fall-off is gentle near and steep far, roughly as a
    // level in decibels falls with the distance.
    const float left = (hearing.silent_radius - distance) / (hearing.silent_radius - hearing.full_radius);
    p.gain = left * left;
  }
  if (std::isfinite(offset.x) && hearing.pan_width > 0.0f)
    p.pan = std::clamp(offset.x / hearing.pan_width, -1.0f, 1.0f);
  return p;
}

ChannelGains pan_gains(float pan) {
  const float angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0f) * 0.25f * std::numbers::pi_v<float>;
  return {std::cos(angle), std::sin(angle)};
}

}  // namespace zk
