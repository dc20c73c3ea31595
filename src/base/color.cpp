/*
 * Converts between sRGB channels and hue, saturation and lightness, working in 60-degree sectors
 * of the hue circle.
 */
#include "base/color.h"

#include <algorithm>
#include <cmath>

namespace zk {

Color Color::hsla(float hue, float s, float l, float alpha) {
  float h = std::fmod(hue, 360.0f);
  if (h < 0) h += 360.0f;
  float c = (1.0f - std::fabs(2.0f * l - 1.0f)) * s;
  float hp = h / 60.0f;
  // The middle channel: hue 30, s 1, l 0.5 gives c = 1, hp = 0.5, x = 0.5, hence (1, 0.5, 0).
  float x = c * (1.0f - std::fabs(std::fmod(hp, 2.0f) - 1.0f));
  float r = 0, g = 0, b = 0;
  if (hp < 1) r = c, g = x;
  else if (hp < 2) r = x, g = c;
  else if (hp < 3) g = c, b = x;
  else if (hp < 4) g = x, b = c;
  else if (hp < 5) r = x, b = c;
  else r = c, b = x;
  float m = l - c / 2.0f;
  return {r + m, g + m, b + m, alpha};
}

glm::vec4 Color::to_hsla() const {
  float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  float l = (mx + mn) / 2.0f;
  float d = mx - mn;
  // Greys have no hue, and for black and white the division below would be by zero.
  if (d <= 0.0f) return {0.0f, 0.0f, l, a};
  float s = d / (1.0f - std::fabs(2.0f * l - 1.0f));
  float h;
  if (mx == r) h = 60.0f * std::fmod((g - b) / d, 6.0f);
  else if (mx == g) h = 60.0f * ((b - r) / d + 2.0f);
  else h = 60.0f * ((r - g) / d + 4.0f);
  if (h < 0) h += 360.0f;
  return {h, s, l, a};
}

}  // namespace zk
