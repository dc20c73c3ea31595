// Deferred entity commands. Ids are reserved at once (so a builder can wire parents
// and children before anything applies); the changes apply in order at the end of the
// stage whose system issued them.
//
//   auto cmd = world.commands();
//   Entity tank = cmd.spawn(Transform{}, Sprite{...}).id();
//   cmd.entity(tank).insert(Velocity{}).add_child(gun);
//   cmd.despawn_recursive(old);
#pragma once

#include "engine/fwd.h"
#include "engine/world.h"

#include <type_traits>

namespace zk {

class Commands {
 public:
  explicit Commands(World& world) : world_(&world) {}

  // Reserves a new entity now; its components arrive when the stage's commands apply.
  EntityCommands spawn();
  template <typename... C>
  EntityCommands spawn(C&&... components);
  // Commands for an existing entity; a stale handle is a programmer error.
  EntityCommands entity(Entity e);

  template <typename T>
  void insert(Entity e, T&& value) {
    using U = std::remove_cvref_t<T>;
    world_->require_valid(e, "insert", type_name_v<U>);
    world_->command_queue().push([e, v = U(std::forward<T>(value))](World& w) mutable {
      w.require_valid(e, "queued insert", type_name_v<U>);
      w.insert(e, std::move(v));
    });
  }
  template <typename T>
  void remove(Entity e) {
    world_->require_valid(e, "remove", type_name_v<T>);
    world_->command_queue().push([e](World& w) {
      if (w.valid(e)) w.remove<T>(e);
    });
  }
  // Despawning an entity that an earlier command of the same stage already
  // despawned is allowed (two systems may both retire a bullet); a stale handle is not.
  void despawn(Entity e) {
    world_->require_valid(e, "despawn", "entity");
    world_->command_queue().push([e](World& w) {
      if (w.valid(e)) w.despawn(e);
    });
  }
  void despawn_recursive(Entity e) {
    world_->require_valid(e, "despawn_recursive", "entity");
    world_->command_queue().push([e](World& w) {
      if (w.valid(e)) w.despawn_recursive(e);
    });
  }
  void add_child(Entity parent, Entity child) {
    world_->require_valid(parent, "add_child", "parent");
    world_->require_valid(child, "add_child", "child");
    world_->command_queue().push([parent, child](World& w) { w.add_child(parent, child); });
  }
  template <typename R>
  void insert_resource(R value) {
    world_->command_queue().push([v = std::move(value)](World& w) mutable { w.insert_resource(std::move(v)); });
  }
  // Any other deferred change: f(World&).
  template <typename F>
  void add(F&& f) {
    world_->command_queue().push(std::forward<F>(f));
  }

  World& world() { return *world_; }

 private:
  World* world_;
};

class EntityCommands {
 public:
  EntityCommands(Commands cmd, Entity e) : cmd_(cmd), e_(e) {}
  Entity id() const { return e_; }

  template <typename T>
  EntityCommands& insert(T&& value) {
    cmd_.insert(e_, std::forward<T>(value));
    return *this;
  }
  template <typename T>
  EntityCommands& remove() {
    cmd_.remove<T>(e_);
    return *this;
  }
  EntityCommands& add_child(Entity child) {
    cmd_.add_child(e_, child);
    return *this;
  }
  void despawn() { cmd_.despawn(e_); }
  void despawn_recursive() { cmd_.despawn_recursive(e_); }
  Commands& commands() { return cmd_; }

 private:
  Commands cmd_;
  Entity e_;
};

inline EntityCommands Commands::spawn() { return EntityCommands(*this, world_->spawn()); }

template <typename... C>
EntityCommands Commands::spawn(C&&... components) {
  EntityCommands ec = spawn();
  (ec.insert(std::forward<C>(components)), ...);
  return ec;
}

inline EntityCommands Commands::entity(Entity e) {
  world_->require_valid(e, "commands for", "entity");
  return EntityCommands(*this, e);
}

}  // namespace zk
