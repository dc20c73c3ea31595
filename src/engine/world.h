// The World: entities, their components, resources, and the deferred-command queue.
//
// Sections:
//   entities      spawn / despawn / valid
//   components    insert / remove / get / has / view / group
//   hierarchy     add_child / despawn_recursive
//   resources     insert_resource / resource / get_resource
//   commands      commands() / apply_commands()
#pragma once

#include "base/fatal.h"
#include "engine/command_queue.h"
#include "engine/entity.h"
#include "engine/fwd.h"
#include "engine/group.h"
#include "engine/hierarchy.h"
#include "engine/pool.h"
#include "engine/type_info.h"
#include "engine/view.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

class World {
 public:
  World() = default;
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // ---- entities
  Entity spawn() { return entities_.allocate(); }
  template <typename... C>
  Entity spawn(C&&... components) {
    Entity e = spawn();
    (insert(e, std::forward<C>(components)), ...);
    return e;
  }
  bool valid(Entity e) const { return entities_.valid(e); }
  size_t entity_count() const { return entities_.alive_count(); }
  // Removes `e` and its components; it leaves its parent's children and its own
  // children become roots. A stale `e` is a programmer error.
  void despawn(Entity e);
  // Removes `e` and its whole subtree.
  void despawn_recursive(Entity e);
  void reserve_entities(size_t n) { entities_.reserve(n); }

  // ---- components
  template <typename T>
  T& insert(Entity e, T&& value) {
    using U = std::remove_cvref_t<T>;
    require_valid(e, "insert", type_name_v<U>);
    return pool<U>().emplace(e, std::forward<T>(value));
  }
  template <typename T, typename... Args>
  T& emplace(Entity e, Args&&... args) {
    require_valid(e, "insert", type_name_v<T>);
    return pool<T>().emplace(e, std::forward<Args>(args)...);
  }
  template <typename T>
  void remove(Entity e) {
    require_valid(e, "remove", type_name_v<T>);
    if (auto* p = find_pool<T>()) p->remove(e);
  }
  template <typename T>
  T* get(Entity e) {
    auto* p = find_pool<T>();
    return p ? p->get(e) : nullptr;
  }
  template <typename T>
  const T* get(Entity e) const {
    auto* p = find_pool<T>();
    return p ? p->get(e) : nullptr;
  }
  template <typename T>
  bool has(Entity e) const {
    auto* p = find_pool<T>();
    return p && p->contains(e);
  }
  // The component, which must be there.
  template <typename T>
  T& component(Entity e) {
    T* c = get<T>(e);
    if (!c) [[unlikely]]
      missing_component(e, type_name_v<T>);
    return *c;
  }

  template <typename... Inc, typename... Exc>
  View<std::tuple<Inc...>, std::tuple<Exc...>> view(Exclude<Exc...> = {}) {
    return View<std::tuple<Inc...>, std::tuple<Exc...>>(&pool<std::remove_const_t<Inc>>()...,
                                                        &pool<std::remove_const_t<Exc>>()...);
  }

  // The owning group over `Owned...` (engine/group.h): packed when first asked
  // for, the same group on every later call. Owning a pool that another group
  // owns is a programmer error naming both groups.
  template <typename... Owned>
  Group<Owned...> group() {
    return make_group<Owned...>(pool<std::remove_const_t<Owned>>()...);
  }

  template <typename T>
  Pool<T>& pool() {
    size_t id = type_index<T>();
    if (id >= pools_.size()) pools_.resize(id + 1);
    if (!pools_[id]) pools_[id] = std::make_unique<Pool<T>>();
    return static_cast<Pool<T>&>(*pools_[id]);
  }

  // ---- hierarchy
  // Makes `child` a child of `parent` (detaching it from any former parent).
  void add_child(Entity parent, Entity child);
  Entity parent_of(Entity e) const {
    const Parent* p = get<Parent>(e);
    return p ? p->entity : null_entity;
  }

  // ---- resources
  template <typename R>
  R& insert_resource(R value) {
    size_t id = type_index<R>();
    if (id >= resources_.size()) resources_.resize(id + 1);
    resources_[id] = std::make_unique<ResourceHolder<R>>(std::move(value));
    return static_cast<ResourceHolder<R>&>(*resources_[id]).value;
  }
  template <typename R>
  R& init_resource() {
    if (R* r = get_resource<R>()) return *r;
    return insert_resource(R{});
  }
  template <typename R>
  R* get_resource() {
    size_t id = type_index<R>();
    if (id >= resources_.size() || !resources_[id]) return nullptr;
    return &static_cast<ResourceHolder<R>&>(*resources_[id]).value;
  }
  template <typename R>
  bool has_resource() {
    return get_resource<R>() != nullptr;
  }
  // The resource, which must exist: a missing one names the running system and the type.
  template <typename R>
  R& resource() {
    R* r = get_resource<R>();
    if (!r) fatal("system `{}` needs the resource `{}`, which does not exist", current_system_, type_name_v<R>);
    return *r;
  }
  template <typename R>
  void remove_resource() {
    size_t id = type_index<R>();
    if (id < resources_.size()) resources_[id].reset();
  }

  // ---- commands
  Commands commands();
  CommandQueue& command_queue() { return commands_; }
  void apply_commands() { commands_.apply(*this); }

  // The system being run, for error messages.
  void set_current_system(std::string_view name) { current_system_ = name; }
  std::string_view current_system() const { return current_system_; }

  // Stops the program when `e` is not a live entity.
  void require_valid(Entity e, std::string_view op, std::string_view what) const {
    if (!valid(e)) [[unlikely]]
      invalid_entity(e, op, what);
  }

 private:
  // Out of line, so that formatting an Entity stays out of every user of World.
  [[noreturn]] void invalid_entity(Entity e, std::string_view op, std::string_view what) const;
  [[noreturn]] void missing_component(Entity e, std::string_view type) const;

  struct ResourceBase {
    virtual ~ResourceBase() = default;
  };
  template <typename R>
  struct ResourceHolder final : ResourceBase {
    explicit ResourceHolder(R v) : value(std::move(v)) {}
    R value;
  };

  template <typename T>
  Pool<T>* find_pool() const {
    size_t id = type_index<T>();
    return id < pools_.size() ? static_cast<Pool<T>*>(pools_[id].get()) : nullptr;
  }
  template <typename... Owned>
  Group<Owned...> make_group(Pool<std::remove_const_t<Owned>>&... pools) {
    PoolBase* owned[] = {&pools...};
    const std::string_view names[] = {type_name_v<std::remove_const_t<Owned>>...};
    return Group<Owned...>(claim_group(owned, names, sizeof...(Owned)), &pools...);
  }
  const GroupState* claim_group(PoolBase* const* owned, const std::string_view* names, size_t n);
  void detach_from_parent(Entity child);
  void destroy(Entity e);
  std::string context() const {
    return current_system_.empty() ? std::string("world") : fmt::format("system `{}`", current_system_);
  }

  EntityAllocator entities_;
  std::vector<std::unique_ptr<PoolBase>> pools_;
  std::vector<std::unique_ptr<GroupState>> groups_;
  std::vector<std::unique_ptr<ResourceBase>> resources_;
  CommandQueue commands_;
  std::string_view current_system_;
};

}  // namespace zk
