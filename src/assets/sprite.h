// What the renderer draws: sprites (one image) and atlas sprites (one tile of a
// texture atlas), on entities with a GlobalTransform. Larger world z is drawn on top.
//
// Anchor: the point of the sprite that sits on the entity's origin, in units of the
// sprite's drawn size, measured from its centre (+x right, +y up). The sprite's centre
// is therefore at −anchor × size from the origin; (0, 0) centres it.
#pragma once

#include "assets/handles.h"
#include "base/color.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>

namespace zk {

struct Sprite {
  Color color = Color::white;            // multiplies the texture
  std::optional<glm::vec2> custom_size;  // world units; the image's size when absent
  glm::vec2 anchor{0.0f};
  bool flip_x = false;
  bool flip_y = false;
  ImageHandle texture;
};

struct AtlasSprite {
  Color color = Color::white;
  uint32_t index = 0;  // tile, row by row from the image's top-left
  std::optional<glm::vec2> custom_size;
  glm::vec2 anchor{0.0f};
  bool flip_x = false;
  bool flip_y = false;
  AtlasHandle atlas;
};

// Hidden entities are not drawn (entities without it are visible).
struct Visibility {
  bool visible = true;
};

}  // namespace zk
