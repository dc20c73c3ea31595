// Comparing two pictures of the arena in ways that hold while accent colours
// cycle their hue: tanks' accents are tinted HSL(hue, 1, 0.6), so their hue moves
// every frame, but the lightness of a tinted pixel does not. Only the sprite's
// own shading sets it: max and min channel are the texture's grey times 1 and 0.2
// whatever the hue.
#pragma once

#include "client_fixture.h"

#include <algorithm>
#include <cstdlib>

namespace zk::e2e {

struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // half-open
  bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The "Connection State" window, at any of its sizes: its text changes with the
// session, so pictures are compared outside it.
inline constexpr Rect connection_window{0, 0, 400, 280};

// HSL lightness in 8 bits.
inline int lightness(Rgb c) {
  const int hi = std::max({int(c.r), int(c.g), int(c.b)});
  const int lo = std::min({int(c.r), int(c.g), int(c.b)});
  return (hi + lo) / 2;
}

// Pixels inside `only` and outside `skip` whose lightness differs by more than `threshold`: what
// moved, appeared or vanished. The blend of a tint with the background at a
// sprite's edge shifts lightness by a few steps with the hue; the threshold is
// well above that and well below a dark tank layer against the floor.
inline int lightness_changes(const Screenshot& a, const Screenshot& b, Rect skip = connection_window,
                             Rect only = {0, 0, 1 << 16, 1 << 16}, int threshold = 40) {
  int n = 0;
  for (int y = 0; y < std::min(a.height, b.height); ++y)
    for (int x = 0; x < std::min(a.width, b.width); ++x)
      if (only.contains(x, y) && !skip.contains(x, y) &&
          std::abs(lightness(a.at(x, y)) - lightness(b.at(x, y))) > threshold)
        ++n;
  return n;
}

// Pixels outside `skip` that show an arena box in exactly one picture. The boxes
// never move and are never tinted, so this is zero while the camera rests and
// grows with every pixel the camera moves; a tank driving over open floor does
// not count.
inline int box_changes(const Screenshot& a, const Screenshot& b, Rect skip = connection_window) {
  int n = 0;
  for (int y = 0; y < std::min(a.height, b.height); ++y)
    for (int x = 0; x < std::min(a.width, b.width); ++x)
      if (!skip.contains(x, y) && near(a.at(x, y), box_colour, 3) != near(b.at(x, y), box_colour, 3)) ++n;
  return n;
}

// Pixels inside `only` that are drawn on the floor and are not a box: tank
// parts, mostly, at the window's centre where the camera keeps them. Two tanks
// show about twice what one does.
inline int drawn_pixels(const Screenshot& s, Rect only, Rgb floor) {
  int n = 0;
  for (int y = std::max(0, only.y0); y < std::min(s.height, only.y1); ++y)
    for (int x = std::max(0, only.x0); x < std::min(s.width, only.x1); ++x)
      if (!near(s.at(x, y), floor, 6) && !near(s.at(x, y), box_colour, 3)) ++n;
  return n;
}

}  // namespace zk::e2e
