// Friction and restitution of a contact, from each collider's coefficient and
// combine rule, plus the per-fixture traits Box2D carries for us.
//
// When the two rules differ, the one of higher priority wins:
// max > multiply > min > average (the enum's order).
#pragma once

#include "physics/components.h"

#include <algorithm>
#include <cstdint>

namespace zk::physics {

inline float combine_coefficients(float a, CoefficientCombineRule rule_a, float b, CoefficientCombineRule rule_b) {
  switch (std::max(rule_a, rule_b)) {
    case CoefficientCombineRule::average: return (a + b) * 0.5f;
    case CoefficientCombineRule::min: return std::min(a, b);
    case CoefficientCombineRule::multiply: return a * b;
    case CoefficientCombineRule::max: return std::max(a, b);
  }
  return (a + b) * 0.5f;
}

// What a fixture needs at contact time, packed into its user data so the
// contact callbacks never touch the ECS world (the entity may be gone by then).
struct FixtureTraits {
  bool reports_events = false;
  CoefficientCombineRule friction_rule = CoefficientCombineRule::average;
  CoefficientCombineRule restitution_rule = CoefficientCombineRule::average;

  uintptr_t pack() const {
    return uintptr_t(reports_events ? 1u : 0u) | (uintptr_t(friction_rule) << 1) | (uintptr_t(restitution_rule) << 3);
  }
  static FixtureTraits unpack(uintptr_t bits) {
    return {(bits & 1u) != 0, static_cast<CoefficientCombineRule>((bits >> 1) & 3u),
            static_cast<CoefficientCombineRule>((bits >> 3) & 3u)};
  }
};

}  // namespace zk::physics
