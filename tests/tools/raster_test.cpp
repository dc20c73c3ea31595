// The rasteriser behind the art: coverage, anti-aliasing, compositing, output.
#include "raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace zk::art {
namespace {

// Adds up every fourth byte from index 3, the alpha of each RGBA pixel, scaled to 0..1. With
// opaque paint on a transparent canvas the sum is the covered area in pixels, partly covered edge
// pixels included.
float total_alpha(const Canvas& c) {
  float sum = 0.0F;
  const std::vector<std::uint8_t> px = c.to_rgba8();
  for (std::size_t i = 3; i < px.size(); i += 4) {
    sum += static_cast<float>(px[i]) / 255.0F;
  }
  return sum;
}

// Row 0 is the top row of the output, so pixel (2, 4) of an 8-wide canvas is byte (4 * 8 + 2) * 4
// + 3 = 139. The column and row must lie on the canvas.
std::uint8_t alpha_at(const Canvas& c, int col, int row) {
  return c.to_rgba8()
      [(static_cast<std::size_t>(row) * static_cast<std::size_t>(c.width()) + static_cast<std::size_t>(col)) * 4 + 3];
}

struct AreaCase {
  const char* name;
  Sdf shape;
  float area;  // in pixels, with one canvas unit per pixel
};

TEST(Raster, FilledAreaMatchesTheShapesArea) {
  // A rounded corner of radius r loses r² − πr²/4, so four lose (4 − π)r²: about 13.7 of the box's
  // 480 pixels at radius 4.
  const AreaCase cases[] = {
      {"circle", circle({0, 0}, 20.0F), std::numbers::pi_v<float> * 400.0F},
      {"off-centre circle", circle({7.3F, -4.1F}, 11.5F), std::numbers::pi_v<float> * 11.5F * 11.5F},
      {"box", rounded_box({0, 0}, {15, 8}, 0.0F), 30.0F * 16.0F},
      {"rounded box", rounded_box({0, 0}, {15, 8}, 4.0F), 30.0F * 16.0F - (4.0F - std::numbers::pi_v<float>)*16.0F},
      {"triangle", polygon({{-20, -10}, {20, -10}, {0, 20}}), 0.5F * 40.0F * 30.0F},
      {"ring", band(circle({0, 0}, 20.0F), -2.0F, 2.0F), std::numbers::pi_v<float> * (22.0F * 22.0F - 18.0F * 18.0F)},
      {"box minus circle", subtract(rounded_box({0, 0}, {20, 20}, 0.0F), circle({0, 0}, 10.0F)),
       1600.0F - std::numbers::pi_v<float> * 100.0F},
  };
  for (const AreaCase& tc : cases) {
    // 64 units over 64 pixels make a unit one pixel. The widest shape reaches 22 from the centre,
    // inside the canvas edge at 32, so no area is clipped away.
    Canvas c(64, 64, 64.0F, grey(1.0F, 0.0F));
    c.fill(tc.shape, grey(1.0F));
    EXPECT_NEAR(total_alpha(c), tc.area, tc.area * 0.01F + 2.0F) << tc.name;
  }
}

TEST(Raster, EdgesAreAntiAliased) {
  // A vertical edge through the middle of a pixel column covers it half.
  Canvas c(8, 8, 8.0F, grey(1.0F, 0.0F));
  c.fill(rounded_box({-4.0F, 0}, {3.5F, 10.0F}, 0.0F), grey(1.0F));  // x from -7.5 to -0.5
  EXPECT_EQ(alpha_at(c, 2, 4), 255);                                 // pixel covering x in [-2, -1]
  // Half of 255 is 127.5, which rounds up to 128.
  EXPECT_EQ(alpha_at(c, 3, 4), 128);                                 // x in [-1, 0], half covered
  EXPECT_EQ(alpha_at(c, 4, 4), 0);
}

TEST(Raster, CanvasIsYUpAndCentred) {
  Canvas c(10, 10, 10.0F, grey(1.0F, 0.0F));
  // x = 3.5 falls in column 8 (5 + 3.5 = 8.5) and y = 3.5 in row 1 (5 − 3.5 = 1.5). A y-down
  // canvas would put the dot in row 8.
  c.fill(circle({3.5F, 3.5F}, 0.4F), grey(1.0F));  // upper right
  EXPECT_GT(alpha_at(c, 8, 1), 0);
  EXPECT_EQ(alpha_at(c, 1, 8), 0);
}

TEST(Raster, SourceOverCompositesStraightColour) {
  Canvas c(4, 4, 4.0F, grey(0.0F, 0.0F));
  const Sdf all = rounded_box({0, 0}, {10, 10}, 0.0F);
  c.fill(all, Rgba{1.0F, 0.0F, 0.0F, 1.0F});
  // Half-opaque blue over opaque red leaves half of each, while alpha stays full: 0.5 + 1 * (1 −
  // 0.5) = 1.
  c.fill(all, Rgba{0.0F, 0.0F, 1.0F, 0.5F});
  const std::vector<std::uint8_t> px = c.to_rgba8();
  EXPECT_EQ(px[0], 128);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], 128);
  EXPECT_EQ(px[3], 255);
}

TEST(Raster, EraseCutsHolesAndClearPixelsCarryTheMatte) {
  Canvas c(16, 16, 16.0F, Rgba{0.2F, 0.4F, 0.6F, 0.0F});
  c.fill(rounded_box({0, 0}, {8, 8}, 0.0F), grey(0.0F, 0.8F));
  // Erasing works on what is already painted, so the fill comes first. The circle and the corner
  // box do not overlap, which keeps the two strengths apart: the corner ends at 0.8 * 0.5 = 0.4,
  // or 102.
  c.erase(circle({0, 0}, 4.0F));
  c.erase(rounded_box({6, 6}, {2, 2}, 0.0F), 0.5F);
  const std::vector<std::uint8_t> px = c.to_rgba8();
  const auto at = [&](int col, int row) { return &px[static_cast<std::size_t>(row * 16 + col) * 4]; };
  EXPECT_EQ(at(8, 8)[3], 0);   // centre erased
  EXPECT_EQ(at(8, 8)[0], 51);  // ...and shows the matte, not black
  EXPECT_EQ(at(8, 8)[2], 153);
  EXPECT_EQ(at(0, 8)[3], 204);  // untouched fill, alpha 0.8
  EXPECT_EQ(at(0, 8)[0], 0);
  EXPECT_EQ(at(15, 0)[3], 102);  // half erased
}

TEST(Raster, MirrorAndTranslateMoveShapes) {
  const Sdf dot = translate(circle({0, 0}, 1.0F), {5.0F, 2.0F});
  EXPECT_LT(dot({5.0F, 2.0F}), 0.0F);
  EXPECT_GT(dot({-5.0F, 2.0F}), 0.0F);
  const Sdf both = mirror_x(dot);
  EXPECT_LT(both({-5.0F, 2.0F}), 0.0F);
  // Distances are negative inside a shape. The centre of a radius 1 circle is at −1, and growing
  // by 2 lowers that to −3.
  EXPECT_FLOAT_EQ(grow(dot, 2.0F)({5.0F, 2.0F}), -3.0F);
}

TEST(Raster, SavePngReportsFailure) {
  Canvas c(2, 2, 2.0F, grey(1.0F, 0.0F));
  EXPECT_FALSE(c.save_png("/nonexistent-dir/zk/out.png"));
}

}  // namespace
}  // namespace zk::art
