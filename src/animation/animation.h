// Animation<T>: a concrete animated value, evaluated at a life fraction t (0 at birth,
// 1 at the end of life). Four kinds:
//
//   Constant     value, whatever t is
//   Linear       blend(start, end, t)
//   Oscillating  blend(start, end, (sin(2π·frequency·t) + 1) / 2): starts at the midpoint
//   Windowed     start up to start_at, end from end_at, blend(start, end, t) between
//
// Holds no heap memory, so live particles keep their animations inline.
#pragma once

#include "animation/templatable.h"

#include <glm/gtc/constants.hpp>

#include <cmath>
#include <variant>

namespace zk {

template <Templatable T>
struct Animation {
  struct Constant {
    T value;
  };
  struct Linear {
    T start;
    T end;
  };
  struct Oscillating {
    T start;
    T end;
    float frequency;  // cycles per life
  };
  // t itself drives the blend inside the window (not rescaled to it), so the value
  // jumps at both edges.
  struct Windowed {
    T start;
    T end;
    float start_at;
    float end_at;
  };

  std::variant<Constant, Linear, Oscillating, Windowed> kind{Constant{T{}}};

  Animation() = default;
  Animation(Constant k) : kind(k) {}
  Animation(Linear k) : kind(k) {}
  Animation(Oscillating k) : kind(k) {}
  Animation(Windowed k) : kind(k) {}

  T lerp(float t) const {
    return std::visit([t](const auto& k) { return eval(k, t); }, kind);
  }

  // The value a particle is born with: the constant, or the start.
  T first() const {
    return std::visit([](const auto& k) { return start_of(k); }, kind);
  }

  // Applies f to every concrete value and keeps the kind and its parameters
  // (turns a local-frame velocity into a world one, for instance).
  template <typename F>
  Animation map(F&& f) const {
    return std::visit([&f](const auto& k) { return Animation(mapped(k, f)); }, kind);
  }

 private:
  static T eval(const Constant& k, float) { return k.value; }
  static T eval(const Linear& k, float t) { return blend(k.start, k.end, t); }
  static T eval(const Oscillating& k, float t) {
    float s = (std::sin(glm::two_pi<float>() * k.frequency * t) + 1.0f) / 2.0f;
    return blend(k.start, k.end, s);
  }
  static T eval(const Windowed& k, float t) {
    if (t <= k.start_at) return k.start;
    if (t >= k.end_at) return k.end;
    return blend(k.start, k.end, t);
  }

  static T start_of(const Constant& k) { return k.value; }
  template <typename K>
  static T start_of(const K& k) {
    return k.start;
  }

  template <typename F>
  static Constant mapped(const Constant& k, F& f) {
    return {f(k.value)};
  }
  template <typename F>
  static Linear mapped(const Linear& k, F& f) {
    return {f(k.start), f(k.end)};
  }
  template <typename F>
  static Oscillating mapped(const Oscillating& k, F& f) {
    return {f(k.start), f(k.end), k.frequency};
  }
  template <typename F>
  static Windowed mapped(const Windowed& k, F& f) {
    return {f(k.start), f(k.end), k.start_at, k.end_at};
  }
};

}  // namespace zk
