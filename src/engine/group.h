// Owning groups: every entity that has all of `Owned...`, kept packed at the front
// of each owned pool in the same order, so iteration is a plain indexed loop. The
// cost moves to inserting and removing those components, which swap the entity in
// or out of the packed range. A pool belongs to at most one group.
//
//   auto moving = world.group<Pos, const Vel>();
//   moving.each([](Pos& p, const Vel& v) {...});       // or (Entity, Pos&, const Vel&)
//
// What invalidates a group's iteration: the rules of views (engine/view.h), and
// more: inserting or removing an owned component of *any* entity reorders the
// packed range of every pool the group owns, so not even entities outside the
// loop may gain or lose one meanwhile. Structural changes during iteration go
// through Commands.
#pragma once

#include "engine/pool.h"

#include <cstddef>
#include <tuple>
#include <type_traits>

namespace zk {

template <typename... Owned>
class Group {
  static_assert(sizeof...(Owned) >= 2, "a group owns at least two components");

 public:
  Group(const GroupState* state, Pool<std::remove_const_t<Owned>>*... pools) : state_(state), pools_(pools...) {}

  // f(Entity, Owned&...) or f(Owned&...).
  template <typename F>
  void each(F&& f) const {
    const size_t n = state_->size;
    const Entity* ents = std::get<0>(pools_)->entities().data();
    auto bases = std::make_tuple(std::get<Pool<std::remove_const_t<Owned>>*>(pools_)->components().data()...);
    for (size_t i = 0; i < n; ++i) {
      if constexpr (std::is_invocable_v<F&, Entity, Owned&...>)
        f(ents[i], static_cast<Owned&>(std::get<std::remove_const_t<Owned>*>(bases)[i])...);
      else f(static_cast<Owned&>(std::get<std::remove_const_t<Owned>*>(bases)[i])...);
    }
  }

  size_t size() const { return state_->size; }
  bool empty() const { return state_->size == 0; }
  bool contains(Entity e) const {
    auto* first = std::get<0>(pools_);
    return first->contains(e) && first->position(e) < state_->size;
  }

 private:
  const GroupState* state_;
  std::tuple<Pool<std::remove_const_t<Owned>>*...> pools_;
};

}  // namespace zk
