// The renderer's CPU half: everything it will draw this frame, built from the world
// as one sorted vertex array and its texture runs. No GPU is touched here, so this
// is tested and benchmarked headlessly.
//
// Sections:
//   SpriteVertex, SpriteRun, SpriteBatch   the submission the GPU half consumes
//   camera_view_projection                 the one camera's view-projection matrix
//   SpriteBatcher                          builds a SpriteBatch, reusing its buffers
//
// Rules of the build:
// - Drawn: entities with a GlobalTransform and a Sprite (or AtlasSprite), visible
//   (no Visibility, or visible, and so are all their ancestors), whose image has
//   loaded. A Sprite with no texture at all is a plain rectangle of its tint.
// - Size: custom_size, else the image's (the tile's, for an atlas sprite).
// - Placement: in the entity's local frame the quad spans (−anchor ± 0.5) × size,
//   then the entity's world transform applies.
// - Order: stable sort by world z (larger z on top); equal z keeps the order of
//   collection (sprites, then atlas sprites, each in the order of its own pool).
// - Runs: consecutive quads with the same texture form one run (one draw call).
#pragma once

#include "assets/assets.h"
#include "base/color.h"
#include "engine/entity.h"
#include "engine/fwd.h"
#include "render/detail/depth_sort.h"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zk {

// Four per quad: bottom-left, bottom-right, top-right, top-left.
struct SpriteVertex {
  glm::vec2 position;  // world units
  glm::vec2 uv;        // 0..1 from the image's top-left
  Color color;         // sRGB tint, multiplies the texture
};

struct SpriteRun {
  ImageHandle texture;  // id 0: the plain white texture of untextured sprites
  uint32_t first_quad = 0;
  uint32_t quad_count = 0;
};

struct SpriteBatch {
  glm::mat4 view_projection{1.0f};
  bool has_camera = false;
  std::vector<SpriteVertex> vertices;
  std::vector<SpriteRun> runs;

  size_t quad_count() const { return vertices.size() / 4; }
};

// Projection × inverse(camera world) for the single active entity with Camera and
// OrthographicProjection; empty without one. A root camera's own Transform is used
// (it may have moved after this frame's propagation); a child camera's world one.
std::optional<glm::mat4> camera_view_projection(World& world, glm::vec2 window_size);

class SpriteBatcher {
 public:
  // Rebuilds the batch for a window of logical `window_size`. The result stays valid
  // until the next build.
  const SpriteBatch& build(World& world, glm::vec2 window_size);

 private:
  // Kept small: at 100k sprites the quads are megabytes written, then read back.
  struct Quad {
    glm::vec2 corners[4];
    Color color;
    uint32_t texture;
    uint32_t uv;  // flip bits, or an index into tiles_ (sprite_batch.cpp)
  };
  struct Tile {
    glm::vec2 uv_min, uv_max;  // already flipped
  };
  std::vector<Quad> quads_;
  std::vector<Tile> tiles_;  // atlas sprites' uv, this build
  std::vector<DepthKey> keys_;
  std::vector<DepthKey> sort_scratch_;
  std::vector<uint32_t> order_;            // sorted position -> collected quad
  std::vector<uint32_t> sorted_textures_;  // texture of each sorted quad
  std::vector<const Image*> images_;       // by image id, this build (null: not loaded)
  std::vector<uint8_t> hidden_;            // by entity index, this build
  std::vector<Entity> hidden_stack_;
  SpriteBatch batch_;
};

}  // namespace zk
