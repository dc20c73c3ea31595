/*
 * Prints index and generation, testing for the null handle first so its index 0xffffffff never
 * shows.
 */
#include "engine/entity_format.h"

#include <fmt/format.h>

fmt::format_context::iterator fmt::formatter<zk::Entity>::format(zk::Entity e, fmt::format_context& ctx) const {
  if (e.is_null()) return fmt::format_to(ctx.out(), "Entity(null)");
  return fmt::format_to(ctx.out(), "Entity({}v{})", e.index, e.generation);
}
