/*
 * Builds local matrices and carries them down the entity tree. Each root found in the Transform
 * pool starts a depth-first walk on an explicit stack holding finished world matrices, so a parent
 * is computed before its children whatever the pool order.
 */
#include "engine/transform.h"

#include "engine/world.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace zk {

float Transform::rotation_z() const {
  // For a pure z rotation q = (cos θ/2, 0, 0, sin θ/2).
  glm::vec3 x = rotation * glm::vec3(1, 0, 0);
  return std::atan2(x.y, x.x);
}

glm::mat4 Transform::matrix() const {
  // Acts on a point from right to left: scale, then rotation, then translation.
  glm::mat4 m = glm::translate(glm::mat4(1.0f), translation);
  m = m * glm::mat4_cast(rotation);
  return glm::scale(m, scale);
}

// Column 0 is the transformed x axis; a positive x scale multiplies both terms and cancels out.
float GlobalTransform::rotation_z() const { return std::atan2(matrix[0][1], matrix[0][0]); }

namespace {

void propagate_children(World& world, Pool<Transform>& transforms, Pool<GlobalTransform>& globals, Entity parent,
                        const glm::mat4& parent_world, std::vector<std::pair<Entity, glm::mat4>>& stack) {
  const Children* children = world.get<Children>(parent);
  if (!children) return;
  for (Entity child : children->list) {
    const Transform* local = transforms.get(child);
    // The walk stops at a child without a Transform; its own children then count as roots in
    // propagate_transforms.
    if (!local) continue;
    glm::mat4 m = parent_world * local->matrix();
    globals.emplace(child, GlobalTransform{m});
    stack.emplace_back(child, m);
  }
}

}  // namespace

void propagate_transforms(World& world) {
  auto& transforms = world.pool<Transform>();
  auto& globals = world.pool<GlobalTransform>();
  auto& parents = world.pool<Parent>();
  thread_local std::vector<std::pair<Entity, glm::mat4>> stack;
  const auto& ents = transforms.entities();
  auto& data = transforms.components();
  for (size_t i = 0; i < ents.size(); ++i) {
    Entity e = ents[i];
    if (parents.contains(e) && transforms.contains(parents.get(e)->entity)) continue;  // not a root
    glm::mat4 m = data[i].matrix();
    globals.emplace(e, GlobalTransform{m});
    if (!world.has<Children>(e)) continue;
    stack.clear();
    stack.emplace_back(e, m);
    while (!stack.empty()) {
      // Copied out before the pop, since pushing children may reallocate the stack.
      auto [cur, cur_m] = stack.back();
      stack.pop_back();
      propagate_children(world, transforms, globals, cur, cur_m, stack);
    }
  }
}

}  // namespace zk
