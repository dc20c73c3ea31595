// Pure pieces of the physics layer: combine rules, fixture traits, the capsule's
// mass properties and the step length rule.
#include "physics/detail/combine.h"
#include "physics/detail/shapes.h"
#include "physics/detail/systems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zk::physics {
namespace {

using Rule = CoefficientCombineRule;

// One pair of surfaces and the coefficient they should share, whichever side is given first.
struct CombineCase {
  float a;
  Rule rule_a;
  float b;
  Rule rule_b;
  float want;
};

TEST(CombineRules, HigherPriorityRuleWinsAndOrderDoesNotMatter) {
  // Priority rises from average through min and multiply to max, and the winning rule is applied
  // to both numbers. For 0.4 multiply against 0.5 min the product 0.2 is wanted, where min would
  // give 0.4.
  const CombineCase cases[] = {
      {0.5f, Rule::average, 0.0f, Rule::average, 0.25f},  // a bullet against a box
      {0.1f, Rule::min, 0.5f, Rule::average, 0.1f},       // a tank track against the default
      {0.4f, Rule::min, 0.2f, Rule::min, 0.2f},
      {0.4f, Rule::multiply, 0.5f, Rule::min, 0.2f},  // multiply beats min
      {0.4f, Rule::multiply, 0.5f, Rule::average, 0.2f},
      {0.3f, Rule::max, 0.9f, Rule::multiply, 0.9f},  // max beats everything
      {0.3f, Rule::max, 0.1f, Rule::min, 0.3f},
      {0.0f, Rule::average, 0.0f, Rule::max, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "/" << int(c.rule_a) << " with " << c.b << "/" << int(c.rule_b));
    EXPECT_FLOAT_EQ(combine_coefficients(c.a, c.rule_a, c.b, c.rule_b), c.want);
    EXPECT_FLOAT_EQ(combine_coefficients(c.b, c.rule_b, c.a, c.rule_a), c.want);
  }
}

TEST(FixtureTraits, EveryCombinationSurvivesThePacking) {
  const Rule rules[] = {Rule::average, Rule::min, Rule::multiply, Rule::max};
  for (bool events : {false, true})
    for (Rule f : rules)
      for (Rule r : rules) {
        const FixtureTraits t{events, f, r};
        // All 32 combinations go through, so two fields sharing bits in the packed value would
        // show up.
        const FixtureTraits back = FixtureTraits::unpack(t.pack());
        EXPECT_EQ(back.reports_events, events);
        EXPECT_EQ(back.friction_rule, f);
        EXPECT_EQ(back.restitution_rule, r);
      }
}

// Area and inertia about the centre by summing a fine grid over the capsule,
// independently of the closed forms.
MassProperties integrate_capsule(float half_height, float radius) {
  // Midpoint samples on an 800 by 800 grid over the bounding box, 2r wide and 2(h + r) tall.
  // Density is taken as 1, so the area doubles as the mass.
  constexpr int n = 800;
  const double h = half_height;
  const double r = radius;
  const double w = 2.0 * r;
  const double ht = 2.0 * (h + r);
  const double dx = w / n;
  const double dy = ht / n;
  double area = 0.0;
  double inertia = 0.0;
  for (int i = 0; i < n; ++i) {
    const double x = -r + (i + 0.5) * dx;
    for (int j = 0; j < n; ++j) {
      const double y = -(h + r) + (j + 0.5) * dy;
      // Within the straight part ey is 0 and the test below is just |x| <= r; beyond it the same
      // test becomes a circle about the end's centre. With h = 0 the whole shape is a plain disc.
      const double ey = std::max(0.0, std::abs(y) - h);  // distance past the straight part
      if (x * x + ey * ey > r * r) continue;
      area += dx * dy;
      inertia += (x * x + y * y) * dx * dy;
    }
  }
  return {float(area), float(inertia)};
}

TEST(CapsuleMass, MatchesTheTrueCapsule) {
  struct Case {
    float h, r;
  };
  const Case cases[] = {{0.18f, 0.35f}, {0.0f, 0.1f}, {1.0f, 0.25f}, {0.05f, 0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "h=" << c.h << " r=" << c.r);
    const MassProperties got = capsule_mass(c.h, c.r, 1.0f);
    const MassProperties grid = integrate_capsule(c.h, c.r);
    // Rectangle plus two half discs: for h = 0.18, r = 0.35 that is 0.252 + 0.385 = 0.637. The
    // exact form allows a tight tolerance, while the grid's stepped edge needs 0.2%.
    EXPECT_NEAR(got.mass, 4.0f * c.r * c.h + std::numbers::pi_v<float> * c.r * c.r, 1e-6f);
    EXPECT_NEAR(got.mass, grid.mass, grid.mass * 2e-3f);
    EXPECT_NEAR(got.inertia, grid.inertia, grid.inertia * 2e-3f);
    // Density scales both.
    const MassProperties dense = capsule_mass(c.h, c.r, 2.5f);
    EXPECT_NEAR(dense.mass, 2.5f * got.mass, 1e-5f);
    EXPECT_NEAR(dense.inertia, 2.5f * got.inertia, 1e-5f);
  }
}

TEST(StepLength, IsFrameTimesScaleCappedAtTheMaximum) {
  struct Case {
    float delta, scale, max_step, want;
  };
  constexpr float cap = 1.0f / 60.0f;
  // The cap applies after scaling. A 0.1 s frame at scale 0.1 gives 0.01 s, under the cap; capping
  // first would give 1/600 s.
  const Case cases[] = {
      {1.0f / 60.0f, 1.0f, cap, 1.0f / 60.0f},
      {0.1f, 1.0f, cap, cap},  // a slow frame still steps 1/60 s at most
      {1.0f / 144.0f, 1.0f, cap, 1.0f / 144.0f},
      {0.01f, 0.5f, cap, 0.005f},
      {0.1f, 0.1f, cap, 0.01f},
      {0.0f, 1.0f, cap, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "delta=" << c.delta << " scale=" << c.scale);
    EXPECT_FLOAT_EQ(physics_step_length(c.delta, c.scale, c.max_step), c.want);
  }
}

}  // namespace
}  // namespace zk::physics
