// "Entity(3v1)", "Entity(null)" in log lines and fatal messages. Apart from entity.h
// so that holding an Entity does not pull fmt in.
#pragma once

#include "engine/entity.h"

#include <fmt/core.h>

template <>
struct fmt::formatter<zk::Entity> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  fmt::format_context::iterator format(zk::Entity e, fmt::format_context& ctx) const;
};
