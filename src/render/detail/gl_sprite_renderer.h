// The renderer's GPU half: draws a SpriteBatch with OpenGL 3.3 core.
// One streamed vertex buffer, a shared index buffer, one draw call per texture run;
// one GL texture per image handle, uploaded on the main thread on first use.
// Blending happens on sRGB values (no GL_FRAMEBUFFER_SRGB), as the game's colours
// are sRGB. GL objects are freed only by `release`, while the context is current.
#pragma once

#include "assets/assets.h"
#include "base/color.h"
#include "render/detail/sprite_batch.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <vector>

namespace zk {

class GlSpriteRenderer {
 public:
  // Needs a current OpenGL 3.3 context with its functions loaded.
  GlSpriteRenderer();
  GlSpriteRenderer(const GlSpriteRenderer&) = delete;
  GlSpriteRenderer& operator=(const GlSpriteRenderer&) = delete;

  // Clears the drawable to `clear` and draws the batch (nothing without a camera).
  void draw(const SpriteBatch& batch, const AssetServer* assets, glm::ivec2 drawable, Color clear);
  // Uploads the image behind `h` if it has loaded and is not on the GPU yet.
  void upload(const AssetServer& assets, ImageHandle h);
  size_t texture_count() const;
  void release();

 private:
  uint32_t texture_for(const AssetServer* assets, ImageHandle h);
  void ensure_indices(size_t quads);

  uint32_t program_ = 0;
  uint32_t vao_ = 0;
  uint32_t vbo_ = 0;
  uint32_t ibo_ = 0;
  int u_view_projection_ = -1;
  int u_texture_ = -1;
  size_t index_quads_ = 0;
  uint32_t white_ = 0;
  std::vector<uint32_t> textures_;  // by image handle id; 0 = not uploaded
};

}  // namespace zk
