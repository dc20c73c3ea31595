// The game camera: one orthographic camera showing at least 1000 × 1000 world units,
// gliding toward the entity it follows, and mapping the cursor into the world.
//
//   MainCamera          marker of the one game camera
//   FollowCameraTarget  an entity the camera may follow; the highest priority wins
//   WorldMousePos       resource: the world point under the cursor
//   create_camera       start-up: spawns the camera at (0, 0, 999.9)
//   update_mouse        Update: cursor → world, through the camera's world transform
//                       (the app orders what aims at the cursor after it)
//   follow_camera       PostUpdate: moves the camera by min(dt × 5, 1) of the way to its
//                       target, and its world transform with it
//   CameraPlugin        all of the above
#pragma once

#include "engine/entity.h"
#include "engine/fwd.h"
#include "engine/schedule.h"

#include <glm/vec2.hpp>

#include <cstdint>

namespace zk {

struct MainCamera {};

struct FollowCameraTarget {
  uint8_t priority = 0;
};

struct WorldMousePos {
  glm::vec2 position{0.0f};
};

// How fast the camera closes on its target: this many times the gap per second.
inline constexpr float camera_follow_rate = 5.0f;

// Spawns the camera entity: Camera, OrthographicProjection (near 0, far 1000, at least
// 1000 × 1000), Transform and GlobalTransform at (0, 0, 999.9), Visibility, MainCamera.
void create_camera(World& world);
// Reads the Window (absent: does nothing), the MainCamera's projection and world
// transform; writes WorldMousePos. A cursor outside the window leaves it as it was.
void update_mouse(World& world);
// Reads FollowCameraTarget + GlobalTransform and Time; writes the MainCamera's Transform
// and GlobalTransform (after propagation, so that the drawn camera and the next frame's
// cursor agree).
void follow_camera(World& world);

// The one MainCamera entity; none or several stop the program naming `system`.
Entity main_camera(World& world, const char* system);

// The camera plugin's systems, for other plugins' ordering.
struct CameraSet {
  static constexpr SystemSet mouse{"mouse"};           // the cursor's world position
  static constexpr SystemSet follow{"camera follow"};  // the camera glides to its target
};

struct CameraPlugin {
  void build(App& app);
};

}  // namespace zk
