/*
 * Queues the entities and components that make up a tank. The constructor spawns the body, and
 * each later call adds components or a child to that same entity, so facets can be left out or
 * chained in another order. What is left out decides which systems see the tank.
 */
#include "tank/tank_builder.h"

#include "assets/sprite.h"
#include "camera/camera.h"
#include "engine/transform.h"
#include "physics/components.h"
#include "tank/tank_physics.h"

namespace zk {

TankBuilder::TankBuilder(Commands commands) : cmd_(commands) {
  // The id is available at once, so later calls can queue work on the body before the commands
  // have run.
  body_ = cmd_.spawn(Tank{}, Transform::from_xyz(0.0f, 0.0f, 1.0f), GlobalTransform{}, Visibility{}).id();
}

// The grip and drive views require the velocity, mass, force and TankPhysics inserted here, so a
// body without this facet is never driven.
TankBuilder& TankBuilder::with_physics() {
  cmd_.entity(body_)
      .insert(RigidBody::dynamic)
      .insert(Collider::capsule_y(18.0f, 35.0f))
      .insert(ExternalForce{})
      .insert(Damping{0.0f, 25.0f})
      .insert(Friction{0.1f, CoefficientCombineRule::min})
      .insert(ReadMassProperties{})
      .insert(Velocity{})
      .insert(TankPhysics{});
  return *this;
}

TankBuilder& TankBuilder::with_accent_graphics(ImageHandle texture, EntityColor color) {
  Sprite sprite;
  sprite.color = color.shown_color();
  sprite.custom_size = glm::vec2(tank_canvas_size);
  sprite.texture = texture;
  cmd_.entity(body_).insert(sprite).insert(color);
  return *this;
}

TankBuilder& TankBuilder::with_dark_graphics(ImageHandle texture) {
  Sprite sprite;
  sprite.custom_size = glm::vec2(tank_canvas_size);
  sprite.texture = texture;
  // Its z is relative to the body: at the body's starting z of 1 the layer lies at 2, above the
  // accent sprite.
  Entity dark = cmd_.spawn(sprite, Transform::from_xyz(0.0f, 0.0f, 1.0f), GlobalTransform{}, Visibility{}).id();
  cmd_.add_child(body_, dark);
  return *this;
}

TankBuilder& TankBuilder::controllable() {
  // Controllable makes drive_tanks steer this body from the local keys.
  cmd_.entity(body_).insert(Controllable{}).insert(FollowCameraTarget{0});
  return *this;
}

TankBuilder& TankBuilder::with_drift_particles() {
  // Starts inactive; drift_particles switches it on while the tank slides.
  cmd_.entity(body_).insert(ParticleSpawner{drift_particle_configs(), 0, false});
  return *this;
}

TankBuilder& TankBuilder::with_turret(Entity turret) {
  cmd_.add_child(body_, turret);
  return *this;
}

std::vector<ParticleSpawnerConfig> drift_particle_configs() {
  using V = TemplateValue<glm::vec2>;
  using C = TemplateValue<Color>;
  ParticleConfig particle;
  particle.lifetime = TemplateValue<float>::Range{1.4f, 1.7f};
  particle.size = AnimationTemplate<glm::vec2>::Constant{V::Range{{6.0f, 6.0f}, {12.0f, 12.0f}}};
  // Fades from a faint blue, alpha between 0.005 and 0.01, to fully transparent white.
  particle.color = AnimationTemplate<Color>::Linear{
      C::Range{Color{0.6f, 0.8f, 1.0f, 0.005f}, Color{0.6f, 0.8f, 1.0f, 0.01f}}, C{Color{1.0f, 1.0f, 1.0f, 0.0f}}};
  particle.velocity = AnimationTemplate<glm::vec2>::Windowed{0.0f, 0.6f, V::Range{{-0.35f, -0.35f}, {0.35f, 0.35f}},
                                                             V{glm::vec2(0.0f)}};
  particle.circle = false;
  auto track = [&](float x) {
    // Each track gets its own copy of the particle settings. Forward is local +y, so the offset of
    // -20 puts the emitting area behind the body's centre.
    return ParticleSpawnerConfig{
        .count = 7,
        .particle = particle,
        .area = ParticleSpawnArea::Rect{.width = 8.0f, .height = 40.0f, .offset = {x, -20.0f}}};
  };
  return {track(32.0f), track(-32.0f)};
}

}  // namespace zk
