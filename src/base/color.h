// Colours: four 32-bit float channels, non-linear sRGB, plus the hue–saturation–
// lightness form over sRGB that hue shifting uses.
#pragma once

#include <glm/vec4.hpp>

namespace zk {

struct Color {
  float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;

  static constexpr Color rgb(float r, float g, float b) { return {r, g, b, 1.0f}; }
  static constexpr Color rgba(float r, float g, float b, float a) { return {r, g, b, a}; }
  // 8-bit sRGB channels, each divided by 255.
  static constexpr Color rgb_u8(int r, int g, int b) {
    return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 1.0f};
  }
  // Hue in degrees (any value; wrapped into [0, 360)), saturation and lightness in [0, 1].
  static Color hsla(float hue, float saturation, float lightness, float alpha);

  // The same colour in hue–saturation–lightness: {hue degrees [0, 360), s, l, a}.
  glm::vec4 to_hsla() const;
  Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
  glm::vec4 to_vec4() const { return {r, g, b, a}; }
  friend constexpr bool operator==(const Color&, const Color&) = default;

  static const Color white;
  static const Color black;
};

inline constexpr Color Color::white{1, 1, 1, 1};
inline constexpr Color Color::black{0, 0, 0, 1};

}  // namespace zk
