/*
 * Draws thousands of points from a spawn area and checks where they fall, for discs and
 * rectangles, and that a rectangle with a zero side ends the program. Fixed seeds make each run
 * draw the same points.
 */
#include "particles/particle_config.h"

#include <gtest/gtest.h>
#include <glm/glm.hpp>

#include <array>
#include <cmath>

namespace zk {
namespace {

// Evenly by area: the share of points inside radius k·R is k², not k.
struct RingCase {
  float k;
  double share;
};

TEST(ParticleSpawnArea, DiscPointsSpreadEvenlyByArea) {
  Rng rng(2024);
  ParticleSpawnArea area = ParticleSpawnArea::Circle{.radius = 10.0f, .offset = {3.0f, -4.0f}};
  const int n = 40000;
  std::vector<glm::vec2> points;
  for (int i = 0; i < n; ++i) points.push_back(area.sample(rng) - glm::vec2(3.0f, -4.0f));

  // A radius drawn evenly would put half the points inside 0.5 R, where a quarter belong.
  const std::array<RingCase, 4> cases{{{0.5f, 0.25}, {std::sqrt(0.5f), 0.5}, {0.9f, 0.81}, {1.0f, 1.0}}};
  for (const auto& c : cases) {
    int inside = 0;
    for (glm::vec2 p : points) inside += glm::length(p) <= 10.0f * c.k + 1e-4f ? 1 : 0;
    EXPECT_NEAR(double(inside) / n, c.share, 0.01) << "radius fraction " << c.k;
  }
  std::array<int, 4> quadrants{};
  // The rings cannot show a lopsided angle, so points are also counted by the signs of x and y:
  // 10000 expected in each quadrant, give or take 800.
  for (glm::vec2 p : points) ++quadrants[(p.x < 0 ? 1u : 0u) + (p.y < 0 ? 2u : 0u)];
  for (int q : quadrants) EXPECT_NEAR(q, n / 4, n / 50);
}

TEST(ParticleSpawnArea, RectPointsFillTheHalfOpenRectangleAroundItsOffset) {
  Rng rng(5);
  ParticleSpawnArea area = ParticleSpawnArea::Rect{.width = 8.0f, .height = 40.0f, .offset = {32.0f, -20.0f}};
  glm::vec2 lo(1e9f), hi(-1e9f);
  for (int i = 0; i < 20000; ++i) {
    glm::vec2 p = area.sample(rng);
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  EXPECT_GE(lo.x, 28.0f);
  EXPECT_LT(hi.x, 36.0f);
  EXPECT_GE(lo.y, -40.0f);
  EXPECT_LT(hi.y, 0.0f);
  // Of 20000 draws, about 25 should land in this strip and 5 in the one below.
  EXPECT_LT(lo.x, 28.01f);  // the whole rectangle is reached
  EXPECT_GT(hi.y, -0.01f);
}

TEST(ParticleSpawnAreaDeathTest, RectWithoutAreaStopsTheProgram) {
  Rng rng(1);
  ParticleSpawnArea area = ParticleSpawnArea::Rect{.width = 0.0f, .height = 40.0f, .offset = {}};
  EXPECT_DEATH(area.sample(rng), "Rect particle spawn area needs positive sides, got 0 x 40");
}

}  // namespace
}  // namespace zk
