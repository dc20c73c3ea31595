/*
 * Pins down how a template value becomes a concrete one: a constant is returned as it is, a range
 * is drawn half-open with one word per component, and a choice picks from its list. Tests of exact
 * results pass a ScriptedRng and count its draws. Tests of spread and repeatability call
 * instantiate() without one, which draws from the generator that seed_thread_rng sets, so they
 * seed it first to get the same run each time.
 */
#include "animation/animation_template.h"
#include "animation/scripted_rng.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace zk {
namespace {

using test::highest_word;
using test::lowest_word;
using test::ScriptedRng;

TEST(RandomInRange, EqualBoundsGiveTheBoundWithoutDrawing) {
  ScriptedRng rng{{highest_word}};
  EXPECT_EQ(TemplateValue<float>(TemplateValue<float>::Range{5.0f, 5.0f}).instantiate(rng), 5.0f);
  EXPECT_EQ(random_in_range(glm::vec2(3, 3), glm::vec2(3, 3), rng), glm::vec2(3, 3));
  EXPECT_EQ(random_in_range(Color::white, Color::white, rng), Color::white);
  // One generator serves all three calls, so this covers float, vector and colour: equal bounds
  // use up no words and leave later draws unshifted.
  EXPECT_EQ(rng.draws, 0u);
}

// Bounds in either order, drawn with the lowest and the highest word: the result
// spans [12, 20) and never reaches 20, even where the product would round up to it.
struct BoundsCase {
  float a, b;
  uint32_t word;
  float expected;
};

TEST(RandomInRange, ReversedBoundsBehaveAsOrderedAndNeverGiveTheUpperBound) {
  // The largest float under 20. The highest word gives 12 + 8 × (1 − 2^-32), about 2e-9 short of
  // 20, but floats there are about 2e-6 apart, so plain rounding would land on 20 itself.
  const float below_20 = std::nextafter(20.0f, 0.0f);
  const std::array<BoundsCase, 4> cases{{
      {20.0f, 12.0f, lowest_word, 12.0f},
      {12.0f, 20.0f, lowest_word, 12.0f},
      {20.0f, 12.0f, highest_word, below_20},
      {12.0f, 20.0f, highest_word, below_20},
  }};
  for (const auto& c : cases) {
    // A fresh generator for each case, so the count below is that of a single draw.
    ScriptedRng rng{{c.word}};
    float v = TemplateValue<float>(TemplateValue<float>::Range{c.a, c.b}).instantiate(rng);
    EXPECT_EQ(v, c.expected) << "Range(" << c.a << ", " << c.b << ") word " << c.word;
    EXPECT_EQ(rng.draws, 1u);
  }
}

TEST(RandomInRange, ManyDrawsStayInTheHalfOpenRange) {
  seed_thread_rng(12345);
  TemplateValue<float> v = TemplateValue<float>::Range{20.0f, 12.0f};
  // Both start outside the range on the far side, so the first draw replaces them.
  float lo = 100.0f, hi = -100.0f;
  for (int i = 0; i < 20000; ++i) {
    float x = v.instantiate();
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  EXPECT_GE(lo, 12.0f);
  EXPECT_LT(hi, 20.0f);
  // A slice 0.01 wide out of 8 expects about 25 of the 20000 draws, so missing it would point to a
  // skewed spread and not to bad luck.
  EXPECT_LT(lo, 12.01f);  // the whole range is reached, not a corner of it
  EXPECT_GT(hi, 19.99f);
}

TEST(RandomInRange, VectorComponentsAreDrawnIndependentlyXFirst) {
  // If y were drawn first, x would get the top of the range and y the bottom.
  ScriptedRng rng{{lowest_word, highest_word}};
  glm::vec2 v = random_in_range(glm::vec2(12, 12), glm::vec2(20, 20), rng);
  EXPECT_EQ(v.x, 12.0f);
  EXPECT_EQ(v.y, std::nextafter(20.0f, 0.0f));  // a non-square size from a square range
  EXPECT_EQ(rng.draws, 2u);
}

TEST(RandomInRange, ColourChannelsAreDrawnIndependentlyInRgbaOrder) {
  // Half-way words: 0x80000000 puts each channel at the midpoint of its own bounds.
  const uint32_t mid = 0x80000000u;
  // Each channel has its own upper bound, so a mixed-up order shows: green is half of 0.5, blue
  // just under 0.25, alpha half of 0.01.
  ScriptedRng rng{{lowest_word, mid, highest_word, mid}};
  Color c = random_in_range(Color{0.0f, 0.0f, 0.0f, 0.0f}, Color{1.0f, 0.5f, 0.25f, 0.01f}, rng);
  EXPECT_EQ(c.r, 0.0f);
  EXPECT_FLOAT_EQ(c.g, 0.25f);
  EXPECT_LT(c.b, 0.25f);
  EXPECT_GT(c.b, 0.2499f);
  EXPECT_FLOAT_EQ(c.a, 0.005f);
  EXPECT_EQ(rng.draws, 4u);
}

TEST(TemplateValue, ConstantNeverDraws) {
  ScriptedRng rng;
  EXPECT_EQ(TemplateValue<float>(2.5f).instantiate(rng), 2.5f);
  EXPECT_EQ(rng.draws, 0u);
}

TEST(TemplateValue, ChoicePicksEveryElementAboutEquallyOften) {
  seed_thread_rng(99);
  TemplateValue<float> v = TemplateValue<float>::Choice{{1.0f, 2.0f, 3.0f, 4.0f}};
  std::array<int, 4> counts{};
  const int n = 40000;
  for (int i = 0; i < n; ++i) {
    float x = v.instantiate();
    ASSERT_TRUE(x == 1.0f || x == 2.0f || x == 3.0f || x == 4.0f) << x;
    // The options are 1 to 4, so the value less one is its index; the assertion above keeps other
    // values from indexing outside the array.
    ++counts[static_cast<size_t>(x) - 1];
  }
  // Each count should be near 10000. The allowed 1000 is more than eleven standard deviations
  // (about 87), so only a real bias fails.
  for (int c : counts) EXPECT_NEAR(c, n / 4, n / 40);
}

TEST(TemplateValue, CopyingAChoiceCopiesItsList) {
  TemplateValue<float> a = TemplateValue<float>::Choice{{7.0f}};
  TemplateValue<float> b = a;
  // Edited after the copy: b still gives 7, so the two do not share a list.
  std::get<TemplateValue<float>::Choice>(a.kind).options[0] = 8.0f;
  ScriptedRng rng;
  EXPECT_EQ(b.instantiate(rng), 7.0f);
}

TEST(TemplateValueDeathTest, EmptyChoiceStopsTheProgram) {
  TemplateValue<float> v = TemplateValue<float>::Choice{{}};
  // The statement runs in a child process, whose error output must match the text, so the test
  // program itself goes on.
  EXPECT_DEATH(v.instantiate(), "Choice template value has an empty list");
}

TEST(ThreadRng, SeedingRepeatsTheSequence) {
  TemplateValue<glm::vec2> v = TemplateValue<glm::vec2>::Range{{0, 0}, {1, 1}};
  seed_thread_rng(7);
  // The two declarators are evaluated left to right, so first really is the earlier draw.
  glm::vec2 first = v.instantiate(), second = v.instantiate();
  seed_thread_rng(7);
  EXPECT_EQ(v.instantiate(), first);
  EXPECT_EQ(v.instantiate(), second);
  // Without this, a generator stuck on one value would pass.
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace zk
