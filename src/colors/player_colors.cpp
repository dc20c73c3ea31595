// Players' colours: 16 hues spread over the wheel where no world panel is (a
// player's tank must not look like the blue, yellow, green or red panel), in
// four tones, 64 colours in all.
#include "colors/entity_color.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace zk {
namespace {

constexpr size_t hue_slots = 16;
constexpr size_t colour_count = 64;
// Bright first, then pale, dark and greyish: the first 16 players get the
// clearest colours.
constexpr std::array<PlayerTone, 4> tones{{{1.0f, 0.60f}, {1.0f, 0.80f}, {1.0f, 0.42f}, {0.45f, 0.68f}}};
// Players one after another are 7 of the 16 slots apart: far round the wheel.
constexpr size_t slot_stride = 7;

struct Arc {
  float from, to;  // degrees, from < to, within [0, 720)
};

// The parts of the wheel at least the margin from every panel hue.
std::vector<Arc> free_arcs() {
  std::vector<float> taken;
  for (Color c : panel_colors) taken.push_back(c.to_hsla().x);
  std::sort(taken.begin(), taken.end());
  std::vector<Arc> arcs;
  for (size_t i = 0; i < taken.size(); ++i) {
    const float from = taken[i] + player_hue_margin;
    const float to = (i + 1 < taken.size() ? taken[i + 1] : taken[0] + 360.0f) - player_hue_margin;
    if (to > from) arcs.push_back({from, to});
  }
  return arcs;
}

// Slot k of the free arcs laid end to end, each slot in the middle of its share.
std::array<float, hue_slots> slot_hues() {
  const std::vector<Arc> arcs = free_arcs();
  float total = 0.0f;
  for (const Arc& a : arcs) total += a.to - a.from;
  std::array<float, hue_slots> hues{};
  for (size_t k = 0; k < hue_slots; ++k) {
    float along = (float(k) + 0.5f) * total / float(hue_slots);
    for (const Arc& a : arcs) {
      if (along <= a.to - a.from) {
        hues[k] = std::fmod(a.from + along, 360.0f);
        break;
      }
      along -= a.to - a.from;
    }
  }
  return hues;
}

size_t colour_index(uint8_t number) { return (size_t(number) + colour_count - 1) % colour_count; }

}  // namespace

float player_hue(uint8_t number) {
  static const std::array<float, hue_slots> hues = slot_hues();
  const size_t i = colour_index(number);
  return hues[(i % hue_slots) * slot_stride % hue_slots];
}

PlayerTone player_tone(uint8_t number) { return tones[colour_index(number) / hue_slots]; }

Color player_color(uint8_t number) {
  const PlayerTone t = player_tone(number);
  return Color::hsla(player_hue(number), t.saturation, t.lightness, 1.0f);
}

}  // namespace zk
