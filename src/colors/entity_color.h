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

#include <array>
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

// Player `number`'s accent colour (player_colors.cpp): one of 64, a hue kept
// clear of the world panels' and a tone (saturation and lightness). Players
// who join one after another differ most; numbers 64 apart share a colour.
float player_hue(uint8_t number);  // degrees
struct PlayerTone {
  float saturation;
  float lightness;
};
PlayerTone player_tone(uint8_t number);
Color player_color(uint8_t number);
// The same as an entity's tint.
inline EntityColor player_entity_color(uint8_t number) { return EntityColor::fixed(player_color(number)); }
// The world panels' colours, normal and lit (src/ui/world_ui.h's start_panels,
// which a test holds to these): no player's hue comes within the margin of theirs.
inline constexpr std::array<Color, 8> panel_colors{
    Color::rgb_u8(0, 178, 255), Color::rgb_u8(20, 118, 255), Color::rgb_u8(255, 214, 0), Color::rgb_u8(255, 254, 20),
    Color::rgb_u8(0, 255, 102), Color::rgb_u8(20, 255, 142), Color::rgb_u8(255, 0, 40),  Color::rgb_u8(255, 20, 80),
};
inline constexpr float player_hue_margin = 16.0f;  // degrees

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
