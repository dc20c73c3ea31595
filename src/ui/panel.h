// Nine-slice world panels: one 3 × 3 atlas drawn as a 300 × 70 frame of fixed-size
// corners, stretched edges and a stretched centre.
//
//   UiNineSliceTexAtlas  resource: the nine-slice atlas
//   UiPanel              panel root: color, optional hover_color, outer size
//   UiPanelChild         marker of the nine tile entities, children of the root
//   nine_slice_tiles     the tile table: atlas index, drawn size, pivot, in spawn order
//   spawn_nine_slice     queues one panel (root + nine tiles) at (0, y)
#pragma once

#include "assets/handles.h"
#include "base/color.h"
#include "engine/entity.h"
#include "engine/fwd.h"

#include <glm/vec2.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace zk {

struct UiNineSliceTexAtlas {
  AtlasHandle atlas;
};

struct UiPanel {
  Color color;                       // normal colour
  std::optional<Color> hover_color;  // while the mouse is over the panel, when present
  glm::vec2 size{0.0f};              // outer size, world units
};

struct UiPanelChild {};

// Panel geometry, the same for every panel.
inline constexpr glm::vec2 panel_inner_size{260.0f, 30.0f};
inline constexpr float panel_corner = 20.0f;
inline constexpr glm::vec2 panel_outer_size = panel_inner_size + glm::vec2(2.0f * panel_corner);  // 300 × 70

struct NineSliceTile {
  uint32_t index;  // atlas tile, row by row from the image's top-left
  glm::vec2 size;  // drawn size
  // The point of the tile on the panel's origin, in units of the drawn size from the
  // tile's centre (+y up): the tile's centre lands at −pivot × size.
  glm::vec2 pivot;
};

// Corners, then top and bottom edges, right and left edges, and the centre.
constexpr std::array<NineSliceTile, 9> nine_slice_tiles() {
  const glm::vec2 in = panel_inner_size;
  const float c = panel_corner;
  // The corner and edge tiles sit half a tile beyond the inner rectangle's edges.
  const float a = in.x / (2.0f * c) + 0.5f;  // 7.0
  const float b = in.y / (2.0f * c) + 0.5f;  // 1.25
  return {{
      {0, {c, c}, {a, -b}},
      {2, {c, c}, {-a, -b}},
      {6, {c, c}, {a, b}},
      {8, {c, c}, {-a, b}},
      {1, {in.x, c}, {0.0f, -b}},
      {7, {in.x, c}, {0.0f, b}},
      {5, {c, in.y}, {-a, 0.0f}},
      {3, {c, in.y}, {a, 0.0f}},
      {4, {in.x, in.y}, {0.0f, 0.0f}},
  }};
}

// Queues a panel whose root sits at (0, y, 0): UiPanel, Visibility, transforms and a
// 150 × 35 half-extent collider with no rigid body (a fixed obstacle); nine AtlasSprite
// children with identity transforms, placed by their anchors. Returns the root.
Entity spawn_nine_slice(Color color, Color hover_color, Commands& commands, AtlasHandle atlas, float y);

}  // namespace zk
