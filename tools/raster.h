// A tiny supersampling rasteriser for the art generator.
//
// Contents:
//   Vec2, Rgba          plain value types (canvas units, straight-alpha colour)
//   Sdf and shapes      signed-distance shapes: negative inside, in canvas units
//   Paint               colour as a function of position (solid, gradients)
//   Canvas              fill / erase with 4x4 supersampling, PNG output
//
// Shapes are signed distances so that outlines, bevels and offsets are one
// expression each; supersampling (not the distance) decides edge coverage, so
// shapes whose distance is only a bound (polygons, booleans) still anti-alias.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zk::art {

struct Vec2 {
  float x = 0.0F;
  float y = 0.0F;
};

// Straight (not premultiplied) colour, each channel in [0, 1].
struct Rgba {
  float r = 0.0F;
  float g = 0.0F;
  float b = 0.0F;
  float a = 0.0F;
};

Rgba grey(float value, float alpha = 1.0F);

// --- Signed-distance shapes ---------------------------------------------------

using Sdf = std::function<float(Vec2)>;

Sdf circle(Vec2 centre, float radius);
Sdf rounded_box(Vec2 centre, Vec2 half_size, float corner_radius);
Sdf segment(Vec2 a, Vec2 b, float radius);  // a capsule around the segment a-b
Sdf polygon(std::vector<Vec2> points);      // any simple polygon, either winding

Sdf unite(Sdf a, Sdf b);
Sdf intersect(Sdf a, Sdf b);
Sdf subtract(Sdf a, Sdf b);                 // a without b
Sdf grow(Sdf shape, float amount);          // positive grows, negative shrinks
Sdf band(Sdf shape, float from, float to);  // points whose distance lies in [from, to]
Sdf mirror_x(Sdf shape);                    // the shape and its mirror image across x = 0
Sdf translate(Sdf shape, Vec2 offset);

// --- Paints -------------------------------------------------------------------

using Paint = std::function<Rgba(Vec2)>;

Paint solid(Rgba colour);
// Linear blend from `from` at distance 0 to `to` at distance `width` (inside, measured by `shape`).
Paint edge_gradient(Sdf shape, Rgba from, Rgba to, float width);
// Linear blend along the y axis: `bottom` at y0, `top` at y1.
Paint vertical_gradient(float y0, Rgba bottom, float y1, Rgba top);

// --- Canvas -------------------------------------------------------------------

class Canvas {
 public:
  // A `pixels_wide` x `pixels_high` image showing `units_wide` canvas units
  // across, centred on the origin, y up. `matte` is the colour stored under
  // fully transparent pixels, so filtered edges of tinted sprites do not fringe.
  Canvas(int pixels_wide, int pixels_high, float units_wide, Rgba matte);

  void fill(const Sdf& shape, const Paint& paint);
  void fill(const Sdf& shape, Rgba colour);
  // Removes `amount` of the existing alpha inside the shape (cuts holes).
  void erase(const Sdf& shape, float amount = 1.0F);

  // The image flipped left to right (x -> -x), pixel for pixel.
  Canvas mirrored_x() const;

  int width() const { return width_; }
  int height() const { return height_; }
  // 8-bit straight-alpha RGBA, rows top to bottom.
  std::vector<std::uint8_t> to_rgba8() const;
  bool save_png(const std::string& path) const;

 private:
  template <typename Blend>
  void for_each_covered(const Sdf& shape, Blend&& blend);

  int width_;
  int height_;
  float units_per_pixel_;
  Rgba matte_;
  std::vector<float> premultiplied_;  // r, g, b, a per pixel
};

}  // namespace zk::art
