// What a value type provides to be used in templates: a uniform draw between two
// bounds and a linear blend. Implemented for float, glm::vec2 and Color.
//
//   random_in_range(a, b, rng)  bounds in either order; equal bounds draw nothing
//   blend(a, b, t)              a + (b − a)·t per component; t is not clamped
#pragma once

#include "animation/random.h"
#include "base/color.h"

#include <glm/vec2.hpp>

#include <concepts>

namespace zk {

// ---- float: the rule every other type applies per component

template <WordGenerator G>
float random_in_range(float a, float b, G& rng) {
  // Equal bounds are a constant in disguise: keep the generator's sequence untouched.
  if (a == b) return a;
  return a < b ? uniform_float(a, b, rng) : uniform_float(b, a, rng);
}

inline float blend(float a, float b, float t) { return a + (b - a) * t; }

// ---- 2-vector: x then y, independently, so a range fills a rectangle

template <WordGenerator G>
glm::vec2 random_in_range(glm::vec2 a, glm::vec2 b, G& rng) {
  float x = random_in_range(a.x, b.x, rng);
  float y = random_in_range(a.y, b.y, rng);
  return {x, y};
}

inline glm::vec2 blend(glm::vec2 a, glm::vec2 b, float t) { return a + (b - a) * t; }

// ---- colour: the sRGB channels red, green, blue, alpha, independently

template <WordGenerator G>
Color random_in_range(Color a, Color b, G& rng) {
  Color c;
  c.r = random_in_range(a.r, b.r, rng);
  c.g = random_in_range(a.g, b.g, rng);
  c.b = random_in_range(a.b, b.b, rng);
  c.a = random_in_range(a.a, b.a, rng);
  return c;
}

// Blended in sRGB, not in linear light: that is how the effects were tuned.
inline Color blend(Color a, Color b, float t) {
  float s = 1.0f - t;
  return {a.r * s + b.r * t, a.g * s + b.g * t, a.b * s + b.b * t, a.a * s + b.a * t};
}

template <typename T>
concept Templatable = std::copyable<T> && requires(T a, T b, float t, Rng& rng) {
  { random_in_range(a, b, rng) } -> std::same_as<T>;
  { blend(a, b, t) } -> std::same_as<T>;
};

}  // namespace zk
