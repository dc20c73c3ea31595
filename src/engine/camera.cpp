#include "engine/camera.h"

#include <glm/gtc/matrix_transform.hpp>

namespace zk {

glm::vec2 OrthographicProjection::extent(glm::vec2 size) const {
  if (size.x <= 0.0f || size.y <= 0.0f) return min_extent;
  if (min_extent.y * size.x > min_extent.x * size.y)  // wider than tall
    return {min_extent.y * size.x / size.y, min_extent.y};
  return {min_extent.x, min_extent.x * size.y / size.x};
}

glm::mat4 OrthographicProjection::matrix(glm::vec2 size) const {
  glm::vec2 e = extent(size) * 0.5f;
  // The camera looks down −z from z = 999.9: view-space depth runs from near to far.
  return glm::ortho(-e.x, e.x, -e.y, e.y, near, far);
}

}  // namespace zk
