// Guns: children of a turret that fire bullets, take turns within a group, kick
// back and puff muzzle smoke.
//
//   Entity gun = GunBuilder(cmd, 0, 70).shootable(config, 0).with_recoil({0.08f, 10}, 0, 70)
//                    .with_accent_graphics(tex, color).with_dark_graphics(dark)
//                    .with_particles().build();
#pragma once

#include "assets/handles.h"
#include "colors/entity_color.h"
#include "engine/commands.h"
#include "engine/input.h"
#include "engine/time.h"
#include "particles/particle_config.h"

#include <cstddef>
#include <variant>

namespace zk {

// When a gun's trigger is down.
struct FireMode {
  struct Click {  // the button went down this frame
    MouseButton button;
  };
  struct Hold {  // the button is down
    MouseButton button;
  };
  struct Auto {};  // always
  std::variant<Click, Hold, Auto> kind{Auto{}};
};

// The buttons of a gun fired from elsewhere (a player of the server), one bit per
// MouseButton: held now, and went down this tick. Other guns read the mouse.
struct GunTrigger {
  uint8_t held = 0;
  uint8_t pressed = 0;
  static constexpr uint8_t bit(MouseButton b) { return uint8_t(1u << static_cast<unsigned>(b)); }
};

struct ShootableGunConfig {
  float cooldown = 0.1f;  // seconds between two shots of the group
  float reload = 0.18f;   // seconds per regained unit of ammo
  size_t max_ammo = 50;
  size_t slots = 1;  // guns in the group taking turns, ≥ 1
  FireMode fire_mode;
};

// The two guns of the game: the assault tank's (left button, held) and the heavy
// tank's pair taking turns (right button, held).
ShootableGunConfig assault_gun_config();
ShootableGunConfig heavy_gun_config();

struct ShootableGun {
  Timer cooldown;  // one-shot; a new gun waits one cooldown before its first shot
  Timer reload;    // repeating
  size_t ammo = 0;
  size_t slot = 0;          // this gun's turn in its group
  size_t shot_counter = 0;  // whose turn the group's next shot is
  ShootableGunConfig config;

  ShootableGun(const ShootableGunConfig& c, size_t slot_index);
};

struct ShotRecoilConfig {
  float duration = 0.08f;  // seconds
  float distance = 10.0f;  // pixels
  static ShotRecoilConfig make(float duration, float distance) { return {.duration = duration, .distance = distance}; }
};

struct ShotRecoil {
  ShotRecoilConfig config;
  Timer timer;  // one-shot; created finished so the first update places the gun at rest
  glm::vec2 rest{0.0f};

  ShotRecoil(ShotRecoilConfig c, glm::vec2 rest_position);
};

class GunBuilder {
 public:
  // Queues a gun at (x, y, 2) relative to its future turret, visible.
  GunBuilder(Commands commands, float x, float y);
  GunBuilder& shootable(const ShootableGunConfig& config, size_t slot);
  GunBuilder& with_recoil(ShotRecoilConfig config, float x, float y);
  // The tinted accent sprite, anchored so that the canvas centre sits on the turret pivot.
  GunBuilder& with_accent_graphics(ImageHandle image, EntityColor color);
  GunBuilder& with_dark_graphics(ImageHandle image);
  // The muzzle-smoke emitter, closed until a shot.
  GunBuilder& with_particles();
  Entity build() const { return gun_; }

 private:
  Commands cmd_;
  Entity gun_;
  float x_, y_;
};

ParticleSpawnerConfig muzzle_smoke_config();

// Reads Time, mouse buttons, each gun's GlobalTransform and EntityColor; writes
// ShootableGun, ShotRecoil and ParticleSpawner; sends SpawnBulletEvents.
void update_guns(World& world);
// Reads Time; writes each recoiling gun's ShotRecoil and Transform.
void update_recoil(World& world);

}  // namespace zk
