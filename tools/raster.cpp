/*
 * Rasterises shapes held as signed distance functions, negative inside and in canvas units, onto a
 * float canvas. Shape and paint builders return closures that own copies of their inputs, so small
 * ones nest freely and nothing is evaluated until a pixel asks. Both fill and erase go through
 * for_each_covered, which turns distance into coverage. Pixels stay premultiplied while drawing,
 * and each call works on what earlier calls left, so call order is layer order. Export divides the
 * alpha back out and hands 8-bit rows to the PNG writer.
 */
#include "raster.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zk::art {

namespace {

float length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
Vec2 sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }

// Clamping t makes gradients hold their end colours beyond their range. Channels are mixed
// unpremultiplied; fill multiplies by alpha afterwards.
Rgba mix(Rgba a, Rgba b, float t) {
  t = std::clamp(t, 0.0F, 1.0F);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// 4x4 ordered grid inside each pixel: enough for smooth edges at sprite sizes,
// and deterministic, so the committed PNGs only change when the art does.
constexpr int kSamplesPerAxis = 4;
constexpr float kSampleWeight = 1.0F / static_cast<float>(kSamplesPerAxis * kSamplesPerAxis);

}  // namespace

Rgba grey(float value, float alpha) { return {value, value, value, alpha}; }

// --- Shapes -------------------------------------------------------------------

Sdf circle(Vec2 centre, float radius) {
  return [=](Vec2 p) { return length(sub(p, centre)) - radius; };
}

// half_size includes the rounding, so a larger radius cuts the corners without widening the box.
// With half size {10, 5} and radius 2, the point (10, 5) gives qx = qy = 2, so the distance is
// 2.83 - 2 = 0.83: the sharp corner lies outside.
Sdf rounded_box(Vec2 centre, Vec2 half_size, float corner_radius) {
  return [=](Vec2 p) {
    const float qx = std::fabs(p.x - centre.x) - half_size.x + corner_radius;
    const float qy = std::fabs(p.y - centre.y) - half_size.y + corner_radius;
    const float outside = length({std::max(qx, 0.0F), std::max(qy, 0.0F)});
    return outside + std::min(std::max(qx, qy), 0.0F) - corner_radius;
  };
}

// A capsule: the distance to the nearest point of the line from a to b, less the radius. The ends
// must differ, since h divides by the squared length.
Sdf segment(Vec2 a, Vec2 b, float radius) {
  return [=](Vec2 p) {
    const Vec2 pa = sub(p, a);
    const Vec2 ba = sub(b, a);
    const float h = std::clamp(dot(pa, ba) / dot(ba, ba), 0.0F, 1.0F);
    return length({pa.x - ba.x * h, pa.y - ba.y * h}) - radius;
  };
}

// Needs at least one point, and neighbouring points must differ because each edge divides by its
// squared length. The last point joins the first by itself, so don't repeat it. Winding direction
// doesn't matter. An edge level with the ray fails the crossing test's first condition, which also
// keeps its slope division from hitting zero.
Sdf polygon(std::vector<Vec2> points) {
  return [pts = std::move(points)](Vec2 p) {
    float nearest = dot(sub(p, pts[0]), sub(p, pts[0]));
    bool inside = false;
    for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      const Vec2 e = sub(pts[j], pts[i]);
      const Vec2 w = sub(p, pts[i]);
      const float h = std::clamp(dot(w, e) / dot(e, e), 0.0F, 1.0F);
      const Vec2 d{w.x - e.x * h, w.y - e.y * h};
      nearest = std::min(nearest, dot(d, d));
      // Even-odd crossing test on a horizontal ray.
      if ((pts[i].y > p.y) != (pts[j].y > p.y) &&
          p.x < (pts[j].x - pts[i].x) * (p.y - pts[i].y) / (pts[j].y - pts[i].y) + pts[i].x) {
        inside = !inside;
      }
    }
    // Squared distances suffice for finding the nearest edge, so one root is taken at the end.
    const float distance = std::sqrt(nearest);
    return inside ? -distance : distance;
  };
}

// Inside an overlap the min can understate the depth. That costs extra sampling but never
// misclassifies a pixel.
Sdf unite(Sdf a, Sdf b) {
  return [a = std::move(a), b = std::move(b)](Vec2 p) { return std::min(a(p), b(p)); };
}

Sdf intersect(Sdf a, Sdf b) {
  return [a = std::move(a), b = std::move(b)](Vec2 p) { return std::max(a(p), b(p)); };
}

Sdf subtract(Sdf a, Sdf b) {
  return [a = std::move(a), b = std::move(b)](Vec2 p) { return std::max(a(p), -b(p)); };
}

// Moves the edge outwards by amount, or inwards when it is negative. Growing a sharp convex corner
// rounds it, as exact distance contours are arcs there.
Sdf grow(Sdf shape, float amount) {
  return [shape = std::move(shape), amount](Vec2 p) { return shape(p) - amount; };
}

// Keeps points whose distance lies between from and to, so negative bounds lie inside the shape.
// With -0.9 and 0.2 the stripe reaches 0.9 inside the edge and 0.2 outside it.
Sdf band(Sdf shape, float from, float to) {
  return [shape = std::move(shape), from, to](Vec2 p) {
    const float d = shape(p);
    return std::max(d - to, from - d);
  };
}

// Joins the shape with its reflection about x = 0; the original half stays.
Sdf mirror_x(Sdf shape) {
  return [shape = std::move(shape)](Vec2 p) { return std::min(shape(p), shape({-p.x, p.y})); };
}

Sdf translate(Sdf shape, Vec2 offset) {
  return [shape = std::move(shape), offset](Vec2 p) { return shape(sub(p, offset)); };
}

// --- Paints -------------------------------------------------------------------

Paint solid(Rgba colour) {
  return [colour](Vec2) { return colour; };
}

// Depth below the edge drives the mix: with width 6, a point 3 units inside gets the halfway
// colour, and anything deeper than 6 gets `to`. The shape here may differ from the one being
// filled.
Paint edge_gradient(Sdf shape, Rgba from, Rgba to, float width) {
  return [shape = std::move(shape), from, to, width](Vec2 p) { return mix(from, to, -shape(p) / width); };
}

// y0 and y1 must differ, as their difference is the divisor.
Paint vertical_gradient(float y0, Rgba bottom, float y1, Rgba top) {
  return [=](Vec2 p) { return mix(bottom, top, (p.y - y0) / (y1 - y0)); };
}

// --- Canvas -------------------------------------------------------------------

Canvas::Canvas(int pixels_wide, int pixels_high, float units_wide, Rgba matte)
    : width_(pixels_wide),
      height_(pixels_high),
      units_per_pixel_(units_wide / static_cast<float>(pixels_wide)),
      matte_(matte),
      premultiplied_(static_cast<std::size_t>(pixels_wide) * static_cast<std::size_t>(pixels_high) * 4, 0.0F) {}

// Calls blend(pixel, coverage, points, point_count) for every pixel the shape
// touches: `points` are where to sample the paint. Every shape's distance is
// exact or an underestimate, so a pixel centre farther than half a diagonal
// from the edge is wholly outside (skipped) or wholly inside (covered, and its
// paint taken at the centre: paints are smooth at pixel scale).
template <typename Blend>
void Canvas::for_each_covered(const Sdf& shape, Blend&& blend) {
  // Half of the square root of 2, rounded up, so rounding errs towards sampling a pixel rather
  // than skipping it.
  const float half_diagonal = units_per_pixel_ * 0.7072F;
  // The origin is the canvas centre with +y up, while row 0 is the top row; hence y is subtracted
  // going down.
  const float left = -0.5F * units_per_pixel_ * static_cast<float>(width_);
  const float top = 0.5F * units_per_pixel_ * static_cast<float>(height_);
  Vec2 inside[kSamplesPerAxis * kSamplesPerAxis];
  for (int row = 0; row < height_; ++row) {
    for (int col = 0; col < width_; ++col) {
      float* px = &premultiplied_[(static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
                                   static_cast<std::size_t>(col)) *
                                  4];
      const Vec2 centre{left + (static_cast<float>(col) + 0.5F) * units_per_pixel_,
                        top - (static_cast<float>(row) + 0.5F) * units_per_pixel_};
      const float d = shape(centre);
      if (d > half_diagonal) {
        continue;
      }
      if (d < -half_diagonal) {
        blend(px, 1.0F, &centre, 1);
        continue;
      }
      int count = 0;
      for (int sy = 0; sy < kSamplesPerAxis; ++sy) {
        for (int sx = 0; sx < kSamplesPerAxis; ++sx) {
          // Sample offsets are -0.375, -0.125, 0.125 and 0.375 of a pixel, symmetric about the
          // centre.
          const float fx = (static_cast<float>(sx) + 0.5F) / kSamplesPerAxis - 0.5F;
          const float fy = (static_cast<float>(sy) + 0.5F) / kSamplesPerAxis - 0.5F;
          const Vec2 p{centre.x + fx * units_per_pixel_, centre.y - fy * units_per_pixel_};
          if (shape(p) < 0.0F) {
            // Keeping the covered points lets the paint be sampled just where the shape is, so
            // colour from beyond its edge doesn't leak into rim pixels.
            inside[count++] = p;
          }
        }
      }
      if (count > 0) {
        blend(px, static_cast<float>(count) * kSampleWeight, inside, count);
      }
    }
  }
}

void Canvas::fill(const Sdf& shape, const Paint& paint) {
  for_each_covered(shape, [&](float* px, float coverage, const Vec2* points, int count) {
    // Average the premultiplied source over the covered part, then composite "over".
    float src[4] = {0.0F, 0.0F, 0.0F, 0.0F};
    for (int i = 0; i < count; ++i) {
      const Rgba c = paint(points[i]);
      src[0] += c.r * c.a;
      src[1] += c.g * c.a;
      src[2] += c.b * c.a;
      src[3] += c.a;
    }
    // Averages over the covered points and weights by coverage in one factor. Opaque white on 4 of
    // 16 samples: coverage 0.25, src[3] = 4, scale = 0.0625, so the source adds 0.25 and keep is
    // 0.75.
    const float scale = coverage / static_cast<float>(count);
    const float keep = 1.0F - src[3] * scale;
    for (int ch = 0; ch < 4; ++ch) {
      px[ch] = src[ch] * scale + px[ch] * keep;
    }
  });
}

void Canvas::fill(const Sdf& shape, Rgba colour) { fill(shape, solid(colour)); }

// Scaling all four premultiplied channels alike fades the pixel without shifting its colour.
void Canvas::erase(const Sdf& shape, float amount) {
  for_each_covered(shape, [&](float* px, float coverage, const Vec2*, int) {
    const float keep = 1.0F - amount * coverage;
    for (int ch = 0; ch < 4; ++ch) {
      px[ch] *= keep;
    }
  });
}

// Reads from this canvas and writes to a copy, so no pixel is overwritten before it is read.
// Column 0 swaps with column width - 1, which matches negating x.
Canvas Canvas::mirrored_x() const {
  Canvas out = *this;
  for (std::size_t row = 0; row < static_cast<std::size_t>(height_); ++row) {
    for (std::size_t col = 0; col < static_cast<std::size_t>(width_); ++col) {
      const std::size_t from = (row * static_cast<std::size_t>(width_) + col) * 4;
      const std::size_t to = (row * static_cast<std::size_t>(width_) + static_cast<std::size_t>(width_) - 1 - col) * 4;
      std::copy_n(&premultiplied_[from], 4, &out.premultiplied_[to]);
    }
  }
  return out;
}

std::vector<std::uint8_t> Canvas::to_rgba8() const {
  const auto to_byte = [](float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0F, 1.0F) * 255.0F));
  };
  std::vector<std::uint8_t> out(premultiplied_.size());
  for (std::size_t i = 0; i < premultiplied_.size(); i += 4) {
    const float a = premultiplied_[i + 3];
    // Alpha that would round to 0 takes the matte colour instead. This avoids dividing by zero,
    // and gives texture filtering a chosen colour to blend with at sprite edges instead of black.
    const bool clear = a < 0.5F / 255.0F;
    out[i + 0] = to_byte(clear ? matte_.r : premultiplied_[i + 0] / a);
    out[i + 1] = to_byte(clear ? matte_.g : premultiplied_[i + 1] / a);
    out[i + 2] = to_byte(clear ? matte_.b : premultiplied_[i + 2] / a);
    out[i + 3] = clear ? 0 : to_byte(a);
  }
  return out;
}

// Rows are tightly packed, so the stride is width times 4 bytes. The writer returns 0 on failure,
// which becomes false; it creates no folders, so the parent must exist first.
bool Canvas::save_png(const std::string& path) const {
  const std::vector<std::uint8_t> pixels = to_rgba8();
  return stbi_write_png(path.c_str(), width_, height_, 4, pixels.data(), width_ * 4) != 0;
}

}  // namespace zk::art
