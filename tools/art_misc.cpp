// Everything that is not a tank: arena boxes and particles, the bullet, the
// world-panel nine-slice. All light, because the game tints every one of them.
#include <algorithm>
#include <cmath>
#include <utility>

#include "art.h"

namespace zk::art {

namespace {

const Rgba kWhite = grey(1.0F);
const Rgba kClearWhite = grey(1.0F, 0.0F);

// Stretched to any box size and used for square particles: a plain opaque square.
Canvas rectangle() {
  Canvas c(64, 64, 64.0F, kClearWhite);
  c.fill(rounded_box({0, 0}, {32, 32}, 0.0F), kWhite);
  return c;
}

// Smoke puffs: a disc with an anti-aliased rim, one pixel of margin.
Canvas circle_image() {
  Canvas c(128, 128, 128.0F, kClearWhite);
  c.fill(circle({0, 0}, 63.0F), kWhite);
  return c;
}

// Drawn 12 x 35 world units, pointing along +y: an ogive slug with a short
// tracer tail and a faint glow, so bullets stay readable against any tint.
Canvas small_bullet() {
  constexpr int kPixelsPerUnit = 4;
  Canvas c(12 * kPixelsPerUnit, 35 * kPixelsPerUnit, 12.0F, kClearWhite);
  // One outline (not a union of parts), so the rim shading has no inner seam.
  std::vector<Vec2> outline{{-3.0F, -6.0F}, {3.0F, -6.0F}, {4.0F, -5.0F}};
  for (int i = 0; i <= 12; ++i) {  // ogive nose: arcs of radius 10.5 meeting at the tip
    const float y = 4.0F + 8.49F * static_cast<float>(i) / 12.0F;
    const float half = std::max(0.0F, std::sqrt(std::max(0.0F, 10.5F * 10.5F - (y - 4.0F) * (y - 4.0F))) - 6.5F);
    outline.push_back({half, y});
  }
  for (int i = 11; i >= 0; --i) {
    outline.push_back({-outline[3 + static_cast<std::size_t>(i)].x, outline[3 + static_cast<std::size_t>(i)].y});
  }
  outline.push_back({-4.0F, -5.0F});
  const Sdf slug = polygon(std::move(outline));
  c.fill(segment({0, -7.0F}, {0, -15.5F}, 2.4F), vertical_gradient(-17.5F, grey(1.0F, 0.0F), -6.0F, grey(1.0F, 0.75F)));
  c.fill(grow(slug, 1.4F), grey(1.0F, 0.3F));
  c.fill(slug, edge_gradient(slug, grey(0.72F), grey(1.0F), 2.2F));
  c.fill(band(slug, -0.5F, 0.0F), grey(0.6F));
  return c;
}

// 768 x 768, three by three tiles of 256. The panel's look depends only on the
// distance from its rounded outer edge, and every feature sits within the
// outer 256 pixels: edge tiles are constant along their length and the centre
// tile is uniform, so both stretch without seams. The corner arcs end exactly
// at the tile borders.
Canvas ui_nine_slice() {
  constexpr float kHalf = 384.0F;
  constexpr float kInset = 6.0F;  // keeps the rim off the texture border, which filtering clamps
  constexpr float kTile = 256.0F;
  Canvas c(768, 768, 768.0F, kClearWhite);
  const Sdf panel = rounded_box({0, 0}, {kHalf - kInset, kHalf - kInset}, kTile - kInset);
  c.fill(panel, grey(0.68F));               // rim
  c.fill(grow(panel, -34.0F), grey(1.0F));  // highlight
  const Sdf face = grow(panel, -42.0F);
  c.fill(face, edge_gradient(face, grey(0.84F), grey(1.0F),
                             30.0F));  // face, softly sunk; white in the middle so the tint shows true
  return c;
}

}  // namespace

std::vector<Asset> misc_assets() {
  return {
      {"misc/rectangle.png", rectangle},
      {"misc/circle.png", circle_image},
      {"bullets/small_bullet.png", small_bullet},
      {"ui/ui-nine-slice.png", ui_nine_slice},
  };
}

std::vector<Asset> all_assets() {
  std::vector<Asset> assets = tank_assets();
  for (Asset& a : misc_assets()) {
    assets.push_back(std::move(a));
  }
  return assets;
}

}  // namespace zk::art
