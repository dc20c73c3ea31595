#include "engine/world.h"

#include "engine/commands.h"
#include "engine/entity_format.h"

#include <algorithm>

namespace zk {

Commands World::commands() { return Commands(*this); }

void World::detach_from_parent(Entity child) {
  Parent* p = get<Parent>(child);
  if (!p) return;
  if (Children* siblings = get<Children>(p->entity)) {
    auto& l = siblings->list;
    l.erase(std::remove(l.begin(), l.end(), child), l.end());
  }
  remove<Parent>(child);
}

void World::add_child(Entity parent, Entity child) {
  require_valid(parent, "add_child", "parent");
  require_valid(child, "add_child", "child");
  if (parent == child) fatal("{}: {} cannot be its own child", context(), parent);
  for (Entity a = parent; !a.is_null(); a = parent_of(a))
    if (a == child) fatal("{}: making {} a child of {} would create a cycle", context(), child, parent);
  detach_from_parent(child);
  insert(child, Parent{parent});
  Children* c = get<Children>(parent);
  if (!c) c = &insert(parent, Children{});
  c->list.push_back(child);
}

void World::destroy(Entity e) {
  for (auto& p : pools_)
    if (p) p->remove(e);
  entities_.free(e);
}

void World::despawn(Entity e) {
  require_valid(e, "despawn", "entity");
  detach_from_parent(e);
  if (Children* c = get<Children>(e)) {
    for (Entity child : c->list)
      if (auto* pool_parent = find_pool<Parent>()) pool_parent->remove(child);
  }
  destroy(e);
}

void World::despawn_recursive(Entity e) {
  require_valid(e, "despawn_recursive", "entity");
  detach_from_parent(e);
  // Depth-first over the subtree; the list is copied out before pools change.
  std::vector<Entity> stack{e};
  while (!stack.empty()) {
    Entity cur = stack.back();
    stack.pop_back();
    if (const Children* c = get<Children>(cur))
      for (Entity child : c->list)
        if (valid(child)) stack.push_back(child);
    destroy(cur);
  }
}

void World::invalid_entity(Entity e, std::string_view op, std::string_view what) const {
  fatal("{}: {} of {} on a despawned or unknown entity {}", context(), op, what, e);
}

void World::missing_component(Entity e, std::string_view type) const { fatal("{}: {} has no {}", context(), e, type); }

}  // namespace zk
