// Tank bodies, the heavy turret and the guns.
//
// Layering in the game (larger z on top):
//   body accent (tinted) < body dark < heavy turret dark < gun dark < gun accent (tinted)
// so the body's dark layer shades over its accent, while a gun's dark layer sits
// *under* its accent: gun dark images are a grown silhouette (outline + shadow)
// and gun accents carry their own shading in grey, which the tint darkens.
//
// Both body layers keep inside the collision capsule: tracks and hull are cut to
// its rounded ends (outlines follow the cut), and whatever detail still pokes out
// is erased at the end.
#include <cmath>
#include <utility>

#include "art.h"

namespace zk::art {

namespace {

Canvas accent_canvas() { return Canvas(kTankCanvasPixels, kTankCanvasPixels, kTankCanvasUnits, grey(1.0F, 0.0F)); }
Canvas dark_canvas() { return Canvas(kTankCanvasPixels, kTankCanvasPixels, kTankCanvasUnits, grey(0.0F, 0.0F)); }

// Light grey across a barrel's width: a cylinder lit from above.
Paint cylinder(float centre_x, float half_width, float rim, float middle) {
  return [=](Vec2 p) {
    const float t = std::fabs(p.x - centre_x) / half_width;
    return grey(middle + (rim - middle) * t * t);
  };
}

// --- Body ---------------------------------------------------------------------

constexpr float kTrackInner = 24.0F;
constexpr float kTrackHalf = (kBodyHalfWidth - kTrackInner) / 2.0F;
constexpr float kTrackCentre = kTrackInner + kTrackHalf;
constexpr float kDomeRadius = 19.0F;

// The collider's outline, half a unit in so that filtering never spills past it.
Sdf footprint() {
  return grow(segment({0, -kBodyCapsuleHalfHeight}, {0, kBodyCapsuleHalfHeight}, kBodyCapsuleRadius), -0.5F);
}
Sdf fit(Sdf shape) { return intersect(std::move(shape), footprint()); }
Sdf outside(Sdf shape) {
  return [shape = std::move(shape)](Vec2 p) { return -shape(p); };
}

Sdf hull() {
  // Inset corners grown back by 2 give rounded corners on the chamfered nose.
  return fit(grow(polygon({{-23, -49}, {23, -49}, {23, 42}, {17, 49}, {-17, 49}, {-23, 42}}), 2.0F));
}
Sdf track(float side) { return fit(rounded_box({side * kTrackCentre, 0}, {kTrackHalf, kBodyHalfLength}, 4.5F)); }
Sdf engine_deck() { return rounded_box({0, -42}, {18, 6.5F}, 2.5F); }

Canvas body_accent() {
  Canvas c = accent_canvas();
  c.fill(hull(), edge_gradient(hull(), grey(0.78F), grey(1.0F), 6.0F));
  c.fill(engine_deck(), grey(0.86F));
  // Round turret ring: looks the same at any turret angle, so it can live on the body.
  const Sdf dome = circle({0, 0}, kDomeRadius);
  c.fill(band(dome, 0.0F, 1.6F), grey(0.62F));
  c.fill(dome, edge_gradient(dome, grey(0.8F), grey(1.0F), 9.0F));
  c.fill(band(dome, -1.2F, 0.0F), grey(0.55F));
  const Sdf cupola = circle({0, 0}, 7.5F);
  c.fill(band(cupola, -0.9F, 0.3F), grey(0.55F));
  c.fill(circle({0, 0}, 5.0F), edge_gradient(circle({0, 0}, 5.0F), grey(0.82F), grey(0.97F), 3.0F));
  c.erase(outside(footprint()));
  return c;
}

Canvas body_dark() {
  Canvas c = dark_canvas();
  for (const float side : {-1.0F, 1.0F}) {
    const Sdf t = track(side);
    c.fill(t, grey(0.13F, 0.97F));
    // Track links: two plates per link either side of the guide horns.
    const Sdf inner = grow(t, -0.8F);
    for (float y = -51.0F; y <= 51.0F; y += 3.4F) {
      c.fill(intersect(rounded_box({side * kTrackCentre, y}, {kTrackHalf, 0.85F}, 0.4F), inner), grey(0.3F, 1.0F));
    }
    c.fill(intersect(rounded_box({side * kTrackCentre, 0}, {0.7F, kBodyHalfLength - 2.0F}, 0.7F), inner),
           grey(0.07F, 1.0F));
    c.fill(band(t, -0.9F, 0.2F), grey(0.03F, 1.0F));
  }
  const Sdf h = hull();
  // Bevel shade along the hull's rim, then a crisp outline.
  c.fill(band(h, -3.5F, 0.0F), edge_gradient(h, grey(0.0F, 0.35F), grey(0.0F, 0.0F), 3.5F));
  c.fill(band(h, -0.9F, 0.4F), grey(0.03F, 0.9F));
  // Front: glacis seam, headlights and stowage boxes.
  c.fill(segment({-21, 38}, {21, 38}, 0.45F), grey(0.0F, 0.6F));
  for (const float side : {-1.0F, 1.0F}) {
    c.fill(band(circle({side * 15.0F, 44.0F}, 2.2F), -0.5F, 0.3F), grey(0.02F, 0.85F));
    c.fill(band(rounded_box({side * 13.0F, 31.5F}, {7.0F, 3.2F}, 1.0F), -0.4F, 0.4F), grey(0.0F, 0.55F));
  }
  // Rear: engine deck with a grille, exhausts and tow hooks.
  c.fill(band(engine_deck(), -0.5F, 0.5F), grey(0.0F, 0.6F));
  for (int i = 0; i < 5; ++i) {
    c.fill(rounded_box({0, -47.2F + 2.6F * static_cast<float>(i)}, {13.0F, 0.6F}, 0.6F), grey(0.0F, 0.5F));
  }
  c.fill(segment({-21, -33}, {21, -33}, 0.45F), grey(0.0F, 0.5F));
  // Exhausts and tow hooks sit just inside the rounded stern.
  for (const float side : {-1.0F, 1.0F}) {
    c.fill(circle({side * 17.0F, -44.5F}, 2.0F), grey(0.08F, 0.9F));
    c.fill(circle({side * 17.0F, -44.5F}, 1.0F), grey(0.0F, 1.0F));
    c.fill(rounded_box({side * 8.0F, -49.0F}, {2.2F, 1.6F}, 0.6F), grey(0.08F, 0.9F));
  }
  c.erase(outside(footprint()));
  return c;
}

// --- Heavy turret -------------------------------------------------------------

Sdf heavy_turret_shape() {
  return grow(polygon({{-15, 18}, {15, 18}, {20, 12}, {20, -15}, {14, -24}, {-14, -24}, {-20, -15}, {-20, 12}}), 2.0F);
}

Canvas heavy_turret_dark() {
  Canvas c = dark_canvas();
  const Sdf shape = heavy_turret_shape();
  c.fill(shape, edge_gradient(shape, grey(0.1F, 0.95F), grey(0.26F, 0.95F), 6.0F));
  const Sdf roof = grow(shape, -5.0F);
  c.fill(roof, vertical_gradient(-20.0F, grey(0.22F, 0.95F), 14.0F, grey(0.3F, 0.95F)));
  c.fill(band(roof, -0.4F, 0.4F), grey(0.06F, 0.9F));
  c.fill(band(shape, -0.9F, 0.5F), grey(0.02F, 1.0F));
  // Commander's hatch with its hinge.
  const Vec2 hatch{-8.0F, -9.0F};
  c.fill(circle(hatch, 6.0F), edge_gradient(circle(hatch, 6.0F), grey(0.18F), grey(0.36F), 3.0F));
  c.fill(band(circle(hatch, 6.0F), -0.8F, 0.3F), grey(0.03F));
  c.fill(band(circle(hatch, 3.6F), -0.3F, 0.3F), grey(0.1F, 0.8F));
  c.fill(rounded_box({hatch.x, hatch.y - 6.6F}, {3.0F, 1.0F}, 0.5F), grey(0.06F));
  // Gunner's sight with a glinting lens.
  c.fill(rounded_box({9.0F, -8.0F}, {3.4F, 4.6F}, 1.2F), grey(0.12F));
  c.fill(rounded_box({9.0F, -4.4F}, {2.4F, 0.8F}, 0.4F), grey(0.6F));
  // Rear bustle seam and bolts along the front edge.
  c.fill(segment({-13, -19}, {13, -19}, 0.4F), grey(0.05F, 0.8F));
  for (const float x : {-9.0F, -3.0F, 3.0F, 9.0F}) {
    c.fill(circle({x, 14.5F}, 0.9F), grey(0.4F));
  }
  return c;
}

// --- Guns ---------------------------------------------------------------------

struct GunShape {
  float x;           // barrel axis
  float half_width;  // barrel
  float breech_y;    // barrel start, hidden under the mantlet
  float muzzle_y;    // tip of the muzzle brake
  Vec2 mantlet_half;
  float mantlet_y;
  float evacuator_y;  // the fume extractor half-way along the barrel
};

GunShape assault_gun() {
  return {0.0F, 3.2F, 14.0F, kAssaultGunOrigin.y + kMuzzleAhead + 0.5F, {8.0F, 6.0F}, 22.0F, 58.0F};
}
static_assert(kHeavyLeftGunOrigin.x == -kHeavyRightGunOrigin.x && kHeavyLeftGunOrigin.y == kHeavyRightGunOrigin.y,
              "the left heavy gun is drawn as the mirror image of the right one");

GunShape heavy_gun(float x) {
  return {x, 2.8F, 14.0F, kHeavyRightGunOrigin.y + kMuzzleAhead + 2.0F, {5.5F, 5.0F}, 19.0F, 42.0F};
}

Sdf barrel(const GunShape& g) {
  const float mid = (g.breech_y + g.muzzle_y) / 2.0F;
  return rounded_box({g.x, mid}, {g.half_width, (g.muzzle_y - g.breech_y) / 2.0F - 1.0F}, 1.0F);
}
Sdf mantlet(const GunShape& g) { return rounded_box({g.x, g.mantlet_y}, g.mantlet_half, 2.4F); }
Sdf evacuator(const GunShape& g) { return rounded_box({g.x, g.evacuator_y}, {g.half_width + 1.1F, 4.5F}, 1.8F); }
Sdf muzzle_brake(const GunShape& g) { return rounded_box({g.x, g.muzzle_y - 4.6F}, {g.half_width + 2.0F, 4.6F}, 1.2F); }
Sdf gun_silhouette(const GunShape& g) {
  return unite(unite(barrel(g), mantlet(g)), unite(evacuator(g), muzzle_brake(g)));
}

Canvas gun_accent(const GunShape& g) {
  Canvas c = accent_canvas();
  c.fill(barrel(g), cylinder(g.x, g.half_width, 0.7F, 1.0F));
  c.fill(evacuator(g), cylinder(g.x, g.half_width + 1.1F, 0.66F, 0.97F));
  c.fill(band(evacuator(g), -0.5F, 0.0F), grey(0.6F));
  c.fill(mantlet(g), edge_gradient(mantlet(g), grey(0.72F), grey(0.98F), 3.5F));
  for (const float side : {-1.0F, 1.0F}) {
    c.fill(circle({g.x + side * (g.mantlet_half.x - 2.2F), g.mantlet_y - 2.2F}, 0.9F), grey(0.6F));
  }
  const Sdf brake = muzzle_brake(g);
  c.fill(brake, cylinder(g.x, g.half_width + 2.0F, 0.68F, 0.96F));
  c.fill(band(brake, -0.5F, 0.0F), grey(0.6F));
  // Side ports of the brake are open: the dark layer below shows through.
  const float port_x = g.half_width + 1.2F;
  for (const float side : {-1.0F, 1.0F}) {
    for (const float dy : {2.4F, 6.0F}) {
      c.erase(rounded_box({g.x + side * port_x, g.muzzle_y - dy}, {1.5F, 0.9F}, 0.4F));
    }
  }
  return c;
}

Canvas gun_dark(const GunShape& g) {
  Canvas c = dark_canvas();
  const Sdf s = gun_silhouette(g);
  // A soft halo (not a directional shadow: the gun turns), then the outline.
  c.fill(grow(s, 2.2F), grey(0.0F, 0.25F));
  c.fill(grow(s, 1.0F), grey(0.04F, 0.92F));
  return c;
}

}  // namespace

std::vector<Asset> tank_assets() {
  return {
      {"tank/assault/body_accent.png", body_accent},
      {"tank/assault/body_dark.png", body_dark},
      {"tank/assault/gun_accent.png", [] { return gun_accent(assault_gun()); }},
      {"tank/assault/gun_dark.png", [] { return gun_dark(assault_gun()); }},
      {"tank/heavy/turret_dark.png", heavy_turret_dark},
      {"tank/heavy/gun_1_accent.png", [] { return gun_accent(heavy_gun(kHeavyRightGunOrigin.x)); }},
      {"tank/heavy/gun_1_dark.png", [] { return gun_dark(heavy_gun(kHeavyRightGunOrigin.x)); }},
      // The left gun is the right one mirrored pixel for pixel, so the pair matches exactly.
      {"tank/heavy/gun_2_accent.png", [] { return gun_accent(heavy_gun(-kHeavyLeftGunOrigin.x)).mirrored_x(); }},
      {"tank/heavy/gun_2_dark.png", [] { return gun_dark(heavy_gun(-kHeavyLeftGunOrigin.x)).mirrored_x(); }},
  };
}

}  // namespace zk::art
