// The value-template module: include this one.
//
//   random.h          thread_rng, seed_thread_rng, uniform_float
//   templatable.h     random_in_range and blend for float, glm::vec2, Color
//   template_value.h  TemplateValue<T>: Constant, Range, Choice
//   animation.h       Animation<T>: lerp, first, map
//   here              AnimationTemplate<T>: the same four kinds as Animation<T>, with
//                     TemplateValues instead of values; instantiate() draws them.
//
//   AnimationTemplate<glm::vec2> size = AnimationTemplate<glm::vec2>::Linear{
//       TemplateValue<glm::vec2>::Range{{12, 12}, {20, 20}}, glm::vec2(0)};
//   Animation<glm::vec2> a = size.instantiate();
#pragma once

#include "animation/animation.h"
#include "animation/template_value.h"

#include <variant>

namespace zk {

template <Templatable T>
struct AnimationTemplate {
  struct Constant {
    TemplateValue<T> value;
  };
  struct Linear {
    TemplateValue<T> start;
    TemplateValue<T> end;
  };
  struct Oscillating {
    float frequency;
    TemplateValue<T> start;
    TemplateValue<T> end;
  };
  struct Windowed {
    float start_at;
    float end_at;
    TemplateValue<T> start;
    TemplateValue<T> end;
  };

  std::variant<Constant, Linear, Oscillating, Windowed> kind{Constant{}};

  AnimationTemplate() = default;
  AnimationTemplate(Constant k) : kind(std::move(k)) {}
  AnimationTemplate(Linear k) : kind(std::move(k)) {}
  AnimationTemplate(Oscillating k) : kind(std::move(k)) {}
  AnimationTemplate(Windowed k) : kind(std::move(k)) {}

  Animation<T> instantiate() const { return instantiate(thread_rng()); }

  // Draws the start before the end, so a seeded generator gives repeatable particles.
  template <WordGenerator G>
  Animation<T> instantiate(G& rng) const {
    using A = Animation<T>;
    if (const auto* k = std::get_if<Constant>(&kind)) return typename A::Constant{k->value.instantiate(rng)};
    if (const auto* k = std::get_if<Linear>(&kind)) {
      T start = k->start.instantiate(rng);
      return typename A::Linear{start, k->end.instantiate(rng)};
    }
    if (const auto* k = std::get_if<Oscillating>(&kind)) {
      T start = k->start.instantiate(rng);
      return typename A::Oscillating{start, k->end.instantiate(rng), k->frequency};
    }
    const auto& k = std::get<Windowed>(kind);
    T start = k.start.instantiate(rng);
    return typename A::Windowed{start, k.end.instantiate(rng), k.start_at, k.end_at};
  }
};

}  // namespace zk
