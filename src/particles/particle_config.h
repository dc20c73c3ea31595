// What an emitter emits: the spawn area and the templates of its particles.
//
//   ParticleSpawnArea      Rect (width, height, offset) or Circle (radius, offset),
//                          local to the emitter; sample() draws a point in it
//   ParticleConfig         lifetime, size, color, velocity templates; circle texture or not
//   ParticleSpawnerConfig  count per emitting frame, particle, area
//
// Velocities are pixels per frame, not per second, in the emitter's local frame.
#pragma once

#include "animation/animation_template.h"
#include "base/fatal.h"

#include <glm/gtc/constants.hpp>
#include <glm/vec2.hpp>

#include <cmath>
#include <cstddef>
#include <variant>

namespace zk {

struct ParticleSpawnArea {
  struct Rect {
    float width;             // > 0
    float height;            // > 0
    glm::vec2 offset{0.0f};  // centre of the rectangle
  };
  struct Circle {
    float radius;
    glm::vec2 offset{0.0f};  // centre of the disc
  };

  std::variant<Rect, Circle> kind{Circle{0.0f}};

  ParticleSpawnArea() = default;
  ParticleSpawnArea(Rect r) : kind(r) {}
  ParticleSpawnArea(Circle c) : kind(c) {}

  // A uniformly random point of the area, in the emitter's local frame.
  template <WordGenerator G>
  glm::vec2 sample(G& rng) const {
    if (const auto* r = std::get_if<Rect>(&kind)) {
      ZK_ASSERT(r->width > 0.0f && r->height > 0.0f, "a Rect particle spawn area needs positive sides, got {} x {}",
                r->width, r->height);
      float x = uniform_float(-r->width / 2.0f, r->width / 2.0f, rng);
      float y = uniform_float(-r->height / 2.0f, r->height / 2.0f, rng);
      return glm::vec2(x, y) + r->offset;
    }
    const auto& c = std::get<Circle>(kind);
    float theta = uniform_float(0.0f, glm::two_pi<float>(), rng);
    // √u, not u: points spread evenly over the disc's area instead of bunching at the centre.
    float radius = c.radius * std::sqrt(uniform_float(0.0f, 1.0f, rng));
    return glm::vec2(radius * std::cos(theta), radius * std::sin(theta)) + c.offset;
  }
};

struct ParticleConfig {
  TemplateValue<float> lifetime = 1.0f;  // seconds, > 0
  AnimationTemplate<glm::vec2> size;     // sprite width and height, pixels
  AnimationTemplate<Color> color;
  AnimationTemplate<glm::vec2> velocity;  // pixels per frame, emitter's local frame
  bool circle = false;                    // "misc/circle.png", else "misc/rectangle.png"
};

struct ParticleSpawnerConfig {
  size_t count = 0;  // particles per emitting frame
  ParticleConfig particle;
  ParticleSpawnArea area;
};

inline constexpr const char* circle_particle_texture = "misc/circle.png";
inline constexpr const char* rect_particle_texture = "misc/rectangle.png";

}  // namespace zk
