// EntityColor: an entity's tint, kept apart from the sprite so it can drift.
//
//   EntityColor::fixed(c) / EntityColor::hue_shift(hue, speed)
//   shown_color()        what a sprite shows: the fixed colour, or HSL(hue, 1.0, 0.6), alpha 1
//   update_hue_shift     system: hue ← fmod(hue + speed·dt, 360) for every HueShift
//   entity_color         system: copies the shown colour into each Sprite, keeping its alpha
//   EntityColorPlugin    both systems in Update: entity_color, then update_hue_shift
#pragma once

#include "base/color.h"
#include "engine/fwd.h"
#include "engine/schedule.h"

#include <cstdint>
#include <variant>

namespace zk {

struct EntityColor {
  struct Fixed {
    Color color;
  };
  struct HueShift {
    float hue;    // degrees
    float speed;  // degrees per second
  };

  std::variant<Fixed, HueShift> kind{Fixed{Color::white}};

  static EntityColor fixed(Color c) { return {Fixed{c}}; }
  static EntityColor hue_shift(float hue, float speed) { return {HueShift{hue, speed}}; }

  // Builders write this into a new sprite so it starts with the right tint.
  Color shown_color() const;
};

// Player `number`'s accent hue in degrees: the golden angle apart, so that
// players who join one after another look unlike each other.
float player_hue(uint8_t number);

// Reads Time; writes every EntityColor.
void update_hue_shift(World& world);
// Reads EntityColor; writes the red, green and blue of every Sprite that has one.
void entity_color(World& world);

// The colour plugin's systems, for other plugins' ordering.
struct ColorSet {
  static constexpr SystemSet tint{"tint"};      // sprites take their entity's colour
  static constexpr SystemSet hue{"hue shift"};  // hues move on
};

struct EntityColorPlugin {
  void build(App& app);
};

}  // namespace zk
