// The orthographic 2D camera the renderer draws through.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

namespace zk {

struct Camera {
  bool is_active = true;
};

// Keeps the window's aspect ratio and shows at least `min_extent` world units on
// each axis, centred on the camera.
struct OrthographicProjection {
  float near = 0.0f;
  float far = 1000.0f;
  glm::vec2 min_extent{1000.0f, 1000.0f};

  // Visible width and height for a window of logical `size`.
  glm::vec2 extent(glm::vec2 size) const;
  // Clip-space projection for that window (view space → NDC).
  glm::mat4 matrix(glm::vec2 size) const;
};

}  // namespace zk
