// TankBuilder: assembles a tank body through deferred commands, one facet a call.
//
//   Entity body = TankBuilder(cmd).controllable()
//                     .with_accent_graphics(tex, EntityColor::hue_shift(0, 20))
//                     .with_dark_graphics(dark).with_physics().with_drift_particles()
//                     .with_turret(turret).build();
//
// All tank art is drawn on a 204.8 × 204.8 canvas centred on the body's origin, which
// is also the turret's pivot.
#pragma once

#include "assets/handles.h"
#include "colors/entity_color.h"
#include "engine/commands.h"
#include "particles/particles.h"

namespace zk {

inline constexpr float tank_canvas_size = 204.8f;

class TankBuilder {
 public:
  // Queues the body: Tank, a transform at (0, 0, 1), visible.
  explicit TankBuilder(Commands commands);

  // Dynamic body, capsule (half-height 18, radius 35) along local y, zero external
  // force, damping 0 / 25, friction 0.1 (min rule), mass read-back, TankPhysics.
  TankBuilder& with_physics();
  // The tinted accent sprite on the body, starting with the colour's shown colour.
  TankBuilder& with_accent_graphics(ImageHandle texture, EntityColor color);
  // The untinted dark layer, a child one z unit above the body.
  TankBuilder& with_dark_graphics(ImageHandle texture);
  // Controllable and FollowCameraTarget (priority 0).
  TankBuilder& controllable();
  // The two track emitters, closed until the tank drifts.
  TankBuilder& with_drift_particles();
  // Makes `turret` a child of the body.
  TankBuilder& with_turret(Entity turret);

  Entity build() const { return body_; }

 private:
  Commands cmd_;
  Entity body_;
};

// The emitter configurations of the right and left track, in that order.
std::vector<ParticleSpawnerConfig> drift_particle_configs();

}  // namespace zk
