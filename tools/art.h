// The game's art, drawn in code so it can be regenerated and reviewed.
//
// Contents:
//   tank canvas constants   every tank image shares one canvas centred on the turret pivot
//   tank placement          where the game's builders put each gun (art must match)
//   Asset / all_assets      every PNG the game loads, by path under assets/
//
// Tank art convention: a tank part points along +y (up in the image). Accent
// images are light and get multiplied by a hue-cycling tint; dark images hold
// outlines and shading and are drawn untinted next to the accent layer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "raster.h"

namespace zk::art {

// The sprites are drawn 204.8 world units square; 256 pixels gives 1.25 px per unit.
inline constexpr float kTankCanvasUnits = 204.8F;
inline constexpr int kTankCanvasPixels = 256;

// Body footprint: the physics capsule along y, half-height 18 and radius 35, so 70
// wide and 106 long with fully rounded ends. Nothing of the body is drawn outside
// it, or a tank would seem to sink into whatever it touches.
inline constexpr float kBodyCapsuleHalfHeight = 18.0F;
inline constexpr float kBodyCapsuleRadius = 35.0F;
inline constexpr float kBodyHalfWidth = kBodyCapsuleRadius;
inline constexpr float kBodyHalfLength = kBodyCapsuleHalfHeight + kBodyCapsuleRadius;

// Gun origins relative to the turret pivot, as the tank assembly places them,
// and how far ahead of its origin each gun puffs its muzzle smoke.
inline constexpr Vec2 kAssaultGunOrigin{0.0F, 70.0F};
inline constexpr Vec2 kHeavyRightGunOrigin{20.0F, 40.0F};
inline constexpr Vec2 kHeavyLeftGunOrigin{-20.0F, 40.0F};
inline constexpr float kMuzzleAhead = 30.0F;

struct Asset {
  std::string path;  // relative to the assets directory
  std::function<Canvas()> draw;
};

std::vector<Asset> tank_assets();
std::vector<Asset> misc_assets();  // arena, particles, bullets, UI
std::vector<Asset> all_assets();

}  // namespace zk::art
