// TemplateValue<T>: a value that may be random, drawn once when a particle is born.
//
//   TemplateValue<float> life = TemplateValue<float>::Range{1.4f, 1.7f};
//   TemplateValue<float> fixed = 2.0f;                    // a Constant
//   float x = life.instantiate();                         // this thread's generator
//   float y = life.instantiate(rng);                      // an explicit one (tests)
#pragma once

#include "animation/templatable.h"
#include "base/fatal.h"

#include <variant>
#include <vector>

namespace zk {

template <Templatable T>
struct TemplateValue {
  struct Constant {
    T value;
  };
  // Uniform between a and b, in either order; the larger bound is never drawn.
  struct Range {
    T a;
    T b;
  };
  // One element, each equally likely; the list must not be empty.
  struct Choice {
    std::vector<T> options;
  };

  std::variant<Constant, Range, Choice> kind{Constant{T{}}};

  TemplateValue() = default;
  TemplateValue(T value) : kind(Constant{value}) {}
  TemplateValue(Constant c) : kind(std::move(c)) {}
  TemplateValue(Range r) : kind(std::move(r)) {}
  TemplateValue(Choice c) : kind(std::move(c)) {}

  T instantiate() const { return instantiate(thread_rng()); }

  template <WordGenerator G>
  T instantiate(G& rng) const {
    if (const auto* c = std::get_if<Constant>(&kind)) return c->value;
    if (const auto* r = std::get_if<Range>(&kind)) return random_in_range(r->a, r->b, rng);
    const auto& list = std::get<Choice>(kind).options;
    ZK_ASSERT(!list.empty(), "a Choice template value has an empty list: nothing to pick from");
    std::uniform_int_distribution<size_t> pick(0, list.size() - 1);
    return list[pick(rng)];
  }
};

}  // namespace zk
