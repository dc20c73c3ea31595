// Transform (local: translation, rotation, scale) and GlobalTransform (the world
// transform, propagated from parents once per frame in PostUpdate).
// Everything in Zarnok rotates about z only; angles are radians, counter-clockwise.
#pragma once

#include "engine/fwd.h"
#include "engine/schedule.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace zk {

// The engine's transform systems, for ordering against.
struct TransformSet {
  static constexpr SystemSet propagate{"transform propagation"};  // world transforms from the tree (PostUpdate)
};

struct Transform {
  glm::vec3 translation{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f};

  static Transform from_xyz(float x, float y, float z) { return Transform{{x, y, z}}; }
  static Transform from_rotation_z(float angle) {
    Transform t;
    t.rotation = glm::angleAxis(angle, glm::vec3(0, 0, 1));
    return t;
  }
  Transform& with_rotation_z(float angle) {
    rotation = glm::angleAxis(angle, glm::vec3(0, 0, 1));
    return *this;
  }
  Transform& with_scale(glm::vec3 s) {
    scale = s;
    return *this;
  }

  // The rotation's angle about z, in (−π, π].
  float rotation_z() const;
  void set_rotation_z(float angle) { rotation = glm::angleAxis(angle, glm::vec3(0, 0, 1)); }
  // The local +y direction (where an unrotated tank points), in the parent's frame.
  glm::vec3 up() const { return rotation * glm::vec3(0, 1, 0); }
  glm::vec3 right() const { return rotation * glm::vec3(1, 0, 0); }

  glm::mat4 matrix() const;
};

struct GlobalTransform {
  glm::mat4 matrix{1.0f};

  static GlobalTransform from(const Transform& t) { return {t.matrix()}; }
  glm::vec3 translation() const { return glm::vec3(matrix[3]); }
  // The angle of the world x axis; exact for rotation about z with positive scale.
  float rotation_z() const;
  glm::vec3 up() const { return glm::normalize(glm::vec3(matrix[1])); }
  GlobalTransform mul(const Transform& child) const { return {matrix * child.matrix()}; }
};

// Writes every entity's GlobalTransform: roots copy their Transform, children
// compose parent world × local. Entities with a Transform get a GlobalTransform.
void propagate_transforms(World& world);

}  // namespace zk
