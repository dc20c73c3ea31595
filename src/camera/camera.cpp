#include "camera/camera.h"

#include "assets/sprite.h"
#include "base/fatal.h"
#include "engine/app.h"
#include "engine/camera.h"
#include "engine/commands.h"
#include "engine/entity.h"
#include "engine/schedule.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "engine/window.h"
#include "engine/world.h"

#include <glm/glm.hpp>

#include <algorithm>

namespace zk {

Entity main_camera(World& world, const char* system) {
  Entity found = null_entity;
  size_t count = 0;
  world.view<const MainCamera>().each([&](Entity e, const MainCamera&) {
    found = e;
    ++count;
  });
  if (count != 1) fatal("{}: expected exactly one MainCamera, found {}", system, count);
  return found;
}

void create_camera(World& world) {
  // Just below the far plane, so every sprite with z in [0, 999.9] is in view.
  Transform at = Transform::from_xyz(0.0f, 0.0f, 999.9f);
  world.commands().spawn(Camera{}, OrthographicProjection{}, at, GlobalTransform::from(at), Visibility{}, MainCamera{});
}

void update_mouse(World& world) {
  Entity cam = main_camera(world, "update_mouse");
  const Window* window = world.get_resource<Window>();
  if (!window || !window->cursor_position) return;
  const auto& projection = world.component<OrthographicProjection>(cam);
  const auto& global = world.component<GlobalTransform>(cam);

  glm::vec2 size = window->size();
  glm::vec2 ndc = (*window->cursor_position / size) * 2.0f - 1.0f;
  glm::mat4 ndc_to_world = global.matrix * glm::inverse(projection.matrix(size));
  glm::vec4 p = ndc_to_world * glm::vec4(ndc.x, ndc.y, -1.0f, 1.0f);
  world.resource<WorldMousePos>().position = glm::vec2(p) / p.w;
}

void follow_camera(World& world) {
  Entity cam = main_camera(world, "follow_camera");
  const FollowCameraTarget* best = nullptr;
  glm::vec2 target{0.0f};
  // `>=`: among equal priorities the last one visited wins.
  world.view<const FollowCameraTarget, const GlobalTransform>().each(
      [&](const FollowCameraTarget& f, const GlobalTransform& g) {
        if (best && f.priority < best->priority) return;
        best = &f;
        target = glm::vec2(g.translation());
      });
  if (!best) return;

  // At most 1: a long frame (0.2 s or more) lands on the target instead of overshooting
  // it, which on a run of slow frames grew without bound.
  const float t = std::min(world.resource<Time>().delta_seconds() * camera_follow_rate, 1.0f);
  Transform& tf = world.component<Transform>(cam);
  tf.translation.x += (target.x - tf.translation.x) * t;
  tf.translation.y += (target.y - tf.translation.y) * t;

  // This frame's propagation has already run. Place the camera in the world now, so
  // that the renderer (this frame) and update_mouse (next frame) see one and the same
  // camera; otherwise the world cursor trails what is drawn by one camera step.
  GlobalTransform& global = world.component<GlobalTransform>(cam);
  const Entity parent = world.parent_of(cam);
  const GlobalTransform* parent_global = parent != null_entity ? world.get<GlobalTransform>(parent) : nullptr;
  global = parent_global ? parent_global->mul(tf) : GlobalTransform::from(tf);
}

void CameraPlugin::build(App& app) {
  app.insert_resource(WorldMousePos{});
  app.add_startup_system("create_camera", create_camera).touches_nothing();  // commands only
  // What aims at the cursor (turrets, panels) lives in other plugins: the app that
  // adds them orders them after CameraSet::mouse.
  app.add_system(Stage::update, "update_mouse", update_mouse)
      .in_set(CameraSet::mouse)
      .reads<Window, MainCamera, Camera, OrthographicProjection, GlobalTransform>()
      .writes<WorldMousePos>();
  app.add_system(Stage::post_update, "follow_camera", follow_camera)
      .in_set(CameraSet::follow)
      .after(TransformSet::propagate)
      .reads<FollowCameraTarget, Time, MainCamera>()
      .writes<Transform, GlobalTransform>();
}

}  // namespace zk
