// Views: every entity that has all of `Inc...` and none of `Exc...`.
// Iteration is driven by the smallest included pool; the others are probed.
//
//   world.view<Transform, const Sprite>().each([](Entity e, Transform& t, const Sprite& s) {...});
//   for (auto [e, t] : world.view<Transform>(exclude<Parent>)) {...}
//
// What invalidates a view's iteration (and the references it handed out):
// - writing the components it hands out, and reading or writing any other
//   component of the same entity, is always safe;
// - inserting or removing a component of a type the view includes or excludes,
//   or despawning any entity that has one, is not: a pool's arrays may grow
//   (moving every component) and a removal moves the pool's last entity into the
//   hole, so an entity could be skipped or seen twice;
// - spawning entities, and inserting or removing components of other types, is
//   safe (other pools);
// so structural changes during iteration go through Commands, applied at the
// end of the stage.
#pragma once

#include "base/fatal.h"
#include "engine/pool.h"
#include "engine/type_info.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zk {

template <typename... Ts>
struct Exclude {};
template <typename... Ts>
inline constexpr Exclude<Ts...> exclude{};

template <typename Inc, typename Exc>
class View;

template <typename... Inc, typename... Exc>
class View<std::tuple<Inc...>, std::tuple<Exc...>> {
  static_assert(sizeof...(Inc) > 0, "a view needs at least one component");

 public:
  View(Pool<std::remove_const_t<Inc>>*... inc, Pool<std::remove_const_t<Exc>>*... exc) : inc_(inc...), exc_(exc...) {
    driver_ = std::get<0>(inc_);
    ((driver_ = inc->size() < driver_->size() ? static_cast<PoolBase*>(inc) : driver_), ...);
    if (driver_ == std::get<0>(inc_)) driver_entities_ = &std::get<0>(inc_)->entities();
    else pick_driver_entities();
  }

  bool matches(Entity e) const {
    return (std::get<Pool<std::remove_const_t<Inc>>*>(inc_)->contains(e) && ...) &&
           !(std::get<Pool<std::remove_const_t<Exc>>*>(exc_)->contains(e) || ...);
  }
  bool contains(Entity e) const { return matches(e); }

  // f(Entity, Inc&...) or f(Inc&...).
  template <typename F>
  void each(F&& f) {
    each_driven(f, std::index_sequence_for<Inc...>{});
  }

  // The one matching entity; a programmer error when there are none or several.
  std::tuple<Entity, Inc&...> single() {
    Entity found = null_entity;
    size_t count = 0;
    for (Entity e : *driver_entities_)
      if (matches(e)) {
        found = e;
        ++count;
      }
    if (count != 1) fatal("expected exactly one entity with ({}), found {}", names(), count);
    return {found, get<Inc>(found)...};
  }

  size_t count() {
    size_t n = 0;
    for (Entity e : *driver_entities_) n += matches(e) ? 1 : 0;
    return n;
  }
  bool empty() { return count() == 0; }

  template <typename T>
  T& get(Entity e) {
    return std::get<Pool<std::remove_const_t<T>>*>(inc_)->at_unchecked(e);
  }

  class iterator {
   public:
    using value_type = std::tuple<Entity, Inc&...>;
    iterator(View* v, size_t i) : v_(v), i_(i) { skip(); }
    value_type operator*() const {
      Entity e = (*v_->driver_entities_)[i_];
      return {e, v_->template get<Inc>(e)...};
    }
    iterator& operator++() {
      ++i_;
      skip();
      return *this;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    void skip() {
      const auto& ents = *v_->driver_entities_;
      while (i_ < ents.size() && !v_->matches(ents[i_])) ++i_;
    }
    View* v_;
    size_t i_;
  };
  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, driver_entities_->size()); }

 private:
  // Runs the loop with the driving pool known at compile time: its components are
  // read by position, the other pools are probed once per entity.
  template <typename F, size_t... I>
  void each_driven(F& f, std::index_sequence<I...>) {
    ((driver_ == static_cast<PoolBase*>(std::get<I>(inc_)) ? (loop<I>(f), true) : false) || ...);
  }

  template <size_t D, typename F>
  void loop(F& f) {
    auto* driver = std::get<D>(inc_);
    const auto& ents = driver->entities();
    auto& data = driver->components();
    const size_t n = ents.size();
    if constexpr (sizeof...(Inc) == 1) {
      for (size_t i = 0; i < n; ++i) {
        if constexpr (sizeof...(Exc) > 0) {
          if (excluded(ents[i])) continue;
        }
        invoke(f, ents[i], data[i]);
      }
    } else {
      // Entities created together sit at the same positions in every pool: such
      // blocks run as a plain indexed loop; the rest probe the other pools.
      constexpr size_t block = 64;
      for (size_t start = 0; start < n; start += block) {
        const size_t end = std::min(n, start + block);
        if (sizeof...(Exc) == 0 && aligned(ents.data() + start, start, end - start)) {
          auto bases = std::make_tuple(std::get<Pool<std::remove_const_t<Inc>>*>(inc_)->components().data()...);
          for (size_t i = start; i < end; ++i) invoke(f, ents[i], std::get<std::remove_const_t<Inc>*>(bases)[i]...);
          continue;
        }
        for (size_t i = start; i < end; ++i) {
          Entity e = ents[i];
          if constexpr (sizeof...(Exc) > 0) {
            if (excluded(e)) continue;
          }
          auto ptrs = std::make_tuple(probe<Inc, D>(e, data[i])...);
          if (!(std::get<std::remove_const_t<Inc>*>(ptrs) && ...)) continue;
          invoke(f, e, *std::get<std::remove_const_t<Inc>*>(ptrs)...);
        }
      }
    }
  }

  bool excluded(Entity e) const { return (std::get<Pool<std::remove_const_t<Exc>>*>(exc_)->contains(e) || ...); }

  // Whether every included pool holds exactly `ents[0..count)` at positions start...
  bool aligned(const Entity* ents, size_t start, size_t count) const {
    auto same = [&](const auto* pool) {
      const auto& d = pool->entities();
      return d.size() >= start + count && std::memcmp(d.data() + start, ents, count * sizeof(Entity)) == 0;
    };
    return (same(std::get<Pool<std::remove_const_t<Inc>>*>(inc_)) && ...);
  }

  template <typename T, size_t D, typename DT>
  std::remove_const_t<T>* probe(Entity e, DT& driver_item) {
    using U = std::remove_const_t<T>;
    if constexpr (std::is_same_v<U, DT>) {
      return &driver_item;
    } else {
      return std::get<Pool<U>*>(inc_)->find(e);
    }
  }

  template <typename F, typename... Args>
  static void invoke(F& f, Entity e, Args&... args) {
    if constexpr (std::is_invocable_v<F&, Entity, Args&...>) f(e, args...);
    else f(args...);
  }

  void pick_driver_entities() {
    ((driver_ == std::get<Pool<std::remove_const_t<Inc>>*>(inc_)
          ? (driver_entities_ = &std::get<Pool<std::remove_const_t<Inc>>*>(inc_)->entities(), 0)
          : 0),
     ...);
  }

  static std::string names() {
    std::string s;
    ((s += (s.empty() ? "" : ", "), s += type_name_v<std::remove_const_t<Inc>>), ...);
    return s;
  }

  std::tuple<Pool<std::remove_const_t<Inc>>*...> inc_;
  std::tuple<Pool<std::remove_const_t<Exc>>*...> exc_;
  PoolBase* driver_ = nullptr;
  const BigVector<Entity>* driver_entities_ = nullptr;
};

}  // namespace zk
