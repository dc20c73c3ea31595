/*
 * Builds and takes apart entities together with the components and parent-child links that hang on
 * them. A link is stored twice, as Parent on the child and as an entry in the parent's Children
 * list, so add_child and detach_from_parent change both sides. The despawns detach the entity
 * first, then let destroy empty its pools and free it. claim_group hands pools over to a group,
 * and a pool has at most one owner.
 */
#include "engine/world.h"

#include "engine/commands.h"
#include "engine/entity_format.h"

#include <algorithm>

namespace zk {

Commands World::commands() { return Commands(*this); }

const GroupState* World::claim_group(PoolBase* const* owned, const std::string_view* names, size_t n) {
  GroupState* existing = owned[0]->owner();
  // The same pools in another order still give the existing group. Asking for (A) when (A, B) is
  // owned differs in size and goes on to the fatal below.
  if (existing && existing->pools.size() == n &&
      std::all_of(owned, owned + n, [&](PoolBase* p) { return p->owner() == existing; }))
    return existing;
  std::string list;
  for (size_t i = 0; i < n; ++i) list += fmt::format("{}{}", i ? ", " : "", names[i]);
  // Everything is checked before a group is stored or an owner set.
  for (size_t i = 0; i < n; ++i) {
    if (GroupState* other = owned[i]->owner())
      fatal("{}: a group of ({}) cannot own `{}`, which the group of ({}) owns", context(), list, names[i],
            other->names);
    for (size_t j = 0; j < i; ++j)
      if (owned[j] == owned[i]) fatal("{}: the group of ({}) names `{}` twice", context(), list, names[i]);
  }
  auto& g = groups_.emplace_back(std::make_unique<GroupState>());
  g->pools.assign(owned, owned + n);
  g->names = std::move(list);
  for (size_t i = 0; i < n; ++i) owned[i]->set_owner(g.get());
  // Pack the entities that already hold every component; positions before `i`
  // were looked at already, so a swap never brings back one still to visit.
  PoolBase* first = owned[0];
  for (uint32_t i = 0; i < first->size(); ++i) g->on_added(first->entity_at(i));
  return g.get();
}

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
  // With B already under A, add_child(B, A) walks B, then A, and stops there.
  for (Entity a = parent; !a.is_null(); a = parent_of(a))
    if (a == child) fatal("{}: making {} a child of {} would create a cycle", context(), child, parent);
  // A child already under this parent is moved to the end of its list, not listed twice.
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
    // Goes to the pool directly, since World::remove would stop the program on a stale child.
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
    // Must come before destroy, which removes the Children component being read.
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
