/*
 * Checks animations over float, with spot checks for colours and vectors: the value at a given t,
 * the first value, mapping a function over the stored values, and turning a template into a
 * concrete animation. Comparisons are exact where the float arithmetic is, and near where rounding
 * enters. The template tests replay scripted random words, so the number of draws is checked as
 * well as the values they give.
 */
#include "animation/animation_template.h"
#include "animation/scripted_rng.h"

#include <gtest/gtest.h>

#include <array>

namespace zk {
namespace {

using A = Animation<float>;
using AT = AnimationTemplate<float>;

struct LerpCase {
  float t;
  float expected;
};

TEST(Animation, ConstantIgnoresT) {
  A a = A::Constant{3.0f};
  for (float t : {0.0f, 0.5f, 1.0f}) EXPECT_EQ(a.lerp(t), 3.0f);
}

TEST(Animation, LinearBlendsByT) {
  // The start lies above the end, so this is a falling blend: at t = 0.25 it gives 20 − 0.25 × 20
  // = 15, exact in binary.
  A a = A::Linear{20.0f, 0.0f};
  const std::array<LerpCase, 3> cases{{{0.0f, 20.0f}, {0.25f, 15.0f}, {1.0f, 0.0f}}};
  for (const auto& c : cases) EXPECT_EQ(a.lerp(c.t), c.expected) << "t = " << c.t;
}

// Frequency 1 from 0 to 10: the wave starts at the midpoint, peaks at the end value a
// quarter in and dips to the start value three quarters in.
TEST(Animation, OscillatingStartsAtTheMidpoint) {
  A a = A::Oscillating{0.0f, 10.0f, 1.0f};
  // A full period ends where it began, so t = 1 gives the midpoint 5 again and not the end value.
  const std::array<LerpCase, 5> cases{{{0.0f, 5.0f}, {0.25f, 10.0f}, {0.5f, 5.0f}, {0.75f, 0.0f}, {1.0f, 5.0f}}};
  for (const auto& c : cases) EXPECT_NEAR(a.lerp(c.t), c.expected, 1e-5f) << "t = " << c.t;
}

// Window 0.0–0.6 from 100 to 200: t itself drives the blend, then the value jumps to end.
TEST(Animation, WindowedBlendsByTInsideTheWindowAndHoldsOutside) {
  A a = A::Windowed{100.0f, 200.0f, 0.0f, 0.6f};
  // At 0.3, halfway through the window, a t rescaled to the window would give 150; the expected
  // 130 pins the raw t. The window's end is exclusive: 0.59 still blends, 0.6 is already the end
  // value.
  const std::array<LerpCase, 6> cases{{
      {0.0f, 100.0f},
      {0.3f, 130.0f},
      {0.59f, 159.0f},  // 41 % start, 59 % end
      {0.6f, 200.0f},
      {0.8f, 200.0f},
      {1.0f, 200.0f},
  }};
  for (const auto& c : cases) EXPECT_NEAR(a.lerp(c.t), c.expected, 1e-4f) << "t = " << c.t;
}

TEST(Animation, WindowedHoldsTheStartBeforeALateWindow) {
  A a = A::Windowed{100.0f, 200.0f, 0.5f, 0.9f};
  EXPECT_EQ(a.lerp(0.2f), 100.0f);
  // The opening bound still belongs to the hold: a blend at t = 0.5 would give 150.
  EXPECT_EQ(a.lerp(0.5f), 100.0f);
  EXPECT_NEAR(a.lerp(0.6f), 160.0f, 1e-4f);  // jumps from start to the blend at 0.6
}

TEST(Animation, ColourLinearBlendsInSrgbWithAlpha) {
  // Red is (1 + 0.6) / 2 = 0.8 and alpha (1 + 0) / 2 = 0.5. Blending in linear light would give a
  // red of about 0.83 instead.
  Animation<Color> a = Animation<Color>::Linear{Color::white, Color{0.6f, 0.8f, 0.2f, 0.0f}};
  Color c = a.lerp(0.5f);
  EXPECT_FLOAT_EQ(c.r, 0.8f);
  EXPECT_FLOAT_EQ(c.g, 0.9f);
  EXPECT_FLOAT_EQ(c.b, 0.6f);
  EXPECT_FLOAT_EQ(c.a, 0.5f);
}

TEST(Animation, FirstIsTheConstantOrTheStart) {
  EXPECT_EQ(A(A::Constant{4.0f}).first(), 4.0f);
  EXPECT_EQ(A(A::Linear{1.0f, 2.0f}).first(), 1.0f);
  // Here first() differs from lerp(0), which would be the midpoint 2.5.
  EXPECT_EQ(A(A::Oscillating{3.0f, 2.0f, 5.0f}).first(), 3.0f);
  EXPECT_EQ(A(A::Windowed{6.0f, 2.0f, 0.1f, 0.2f}).first(), 6.0f);
}

TEST(AnimationMap, ConstantAppliesTheFunctionOnce) {
  int calls = 0;
  A m = A(A::Constant{2.0f}).map([&calls](float v) {
    ++calls;
    return v * 10.0f;
  });
  // Counted before lerp is called, so the function must run inside map and not later on each
  // sample.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(m.lerp(0.3f), 20.0f);
}

TEST(AnimationMap, OtherKindsMapStartAndEndAndKeepTheirParameters) {
  auto times10 = [](float v) { return v * 10.0f; };
  // std::get throws if map changed the kind, so the kind is checked too. The function must reach
  // values only: a frequency of 35 would mean it was applied to the timing.
  auto osc = std::get<A::Oscillating>(A(A::Oscillating{1.0f, 2.0f, 3.5f}).map(times10).kind);
  EXPECT_EQ(osc.start, 10.0f);
  EXPECT_EQ(osc.end, 20.0f);
  EXPECT_EQ(osc.frequency, 3.5f);
  auto win = std::get<A::Windowed>(A(A::Windowed{1.0f, 2.0f, 0.1f, 0.7f}).map(times10).kind);
  EXPECT_EQ(win.start, 10.0f);
  EXPECT_EQ(win.end, 20.0f);
  EXPECT_EQ(win.start_at, 0.1f);
  EXPECT_EQ(win.end_at, 0.7f);
  auto lin = std::get<A::Linear>(A(A::Linear{1.0f, 2.0f}).map(times10).kind);
  EXPECT_EQ(lin.start, 10.0f);
  EXPECT_EQ(lin.end, 20.0f);
}

TEST(AnimationMap, RotatesVectors) {
  using V = Animation<glm::vec2>;
  V v = V::Linear{{4, 1}, {0, 0}};
  // A quarter turn mixes x and y, so map has to pass the whole vector: (4, 1) becomes (-1, 4).
  V r = v.map([](glm::vec2 p) { return glm::vec2(-p.y, p.x); });
  EXPECT_EQ(r.first(), glm::vec2(-1, 4));
}

TEST(AnimationTemplate, InstantiatesStartBeforeEndAndCopiesParameters) {
  using TV = TemplateValue<float>;
  test::ScriptedRng rng{{test::lowest_word, 0x80000000u}};
  // The template lists the window bounds before the values, the reverse of A::Windowed. Word 0
  // gives start 0 and 0x80000000, half of 2^32, gives end 5; drawing the end first would swap
  // them.
  AT tmpl = AT::Windowed{0.2f, 0.8f, TV::Range{0.0f, 10.0f}, TV::Range{0.0f, 10.0f}};
  auto w = std::get<A::Windowed>(tmpl.instantiate(rng).kind);
  EXPECT_EQ(w.start, 0.0f);
  EXPECT_EQ(w.end, 5.0f);
  EXPECT_EQ(w.start_at, 0.2f);
  EXPECT_EQ(w.end_at, 0.8f);
  EXPECT_EQ(rng.draws, 2u);
}

TEST(AnimationTemplate, EveryKindInstantiatesToTheSameKind) {
  test::ScriptedRng rng;
  EXPECT_TRUE(std::holds_alternative<A::Constant>(AT(AT::Constant{1.0f}).instantiate(rng).kind));
  EXPECT_TRUE(std::holds_alternative<A::Linear>(AT(AT::Linear{1.0f, 2.0f}).instantiate(rng).kind));
  // The frequency comes first in the template, so it is 2 here, while A::Oscillating takes it
  // last.
  auto osc = AT(AT::Oscillating{2.0f, 1.0f, 3.0f}).instantiate(rng);
  ASSERT_TRUE(std::holds_alternative<A::Oscillating>(osc.kind));
  EXPECT_EQ(std::get<A::Oscillating>(osc.kind).frequency, 2.0f);
  EXPECT_EQ(rng.draws, 0u);  // constants only: nothing drawn
}

}  // namespace
}  // namespace zk
