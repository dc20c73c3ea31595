#include "engine/pool.h"

namespace zk {

void GroupState::on_added(Entity e) {
  for (PoolBase* p : pools)
    if (!p->contains(e)) return;
  // Every pool now holds `e`: it moves to the end of the packed range in each.
  for (PoolBase* p : pools)
    if (uint32_t at = p->position(e); at != size) p->swap_positions(at, size);
  ++size;
}

void GroupState::on_removing(PoolBase& from, Entity e) {
  if (from.position(e) >= size) return;  // not all of the group's components: outside the range
  --size;
  for (PoolBase* p : pools)
    if (uint32_t at = p->position(e); at != size) p->swap_positions(at, size);
}

}  // namespace zk
