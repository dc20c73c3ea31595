#include "arena/arena.h"
#include "colors/entity_color.h"
#include "ui/world_ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace zk {
namespace {

float hue_distance(float a, float b) {
  const float d = std::fmod(std::abs(a - b), 360.0f);
  return std::min(d, 360.0f - d);
}

float rgb_distance(Color a, Color b) { return std::hypot(a.r - b.r, a.g - b.g, a.b - b.b); }

constexpr int players = 64;

// No tank looks like a panel: every player's hue keeps the margin from each
// panel colour, the lit one too.
TEST(PlayerColors, KeepClearOfEveryPanelHue) {
  for (int n = 1; n <= players; ++n)
    for (const StartPanel& p : start_panels)
      for (Color c : {p.color, p.hover_color})
        EXPECT_GE(hue_distance(player_hue(uint8_t(n)), c.to_hsla().x), player_hue_margin - 0.01f)
            << "player " << n << " against the panel at y " << p.y;
}

// The panels' colours the players keep clear of are the panels' own.
TEST(PlayerColors, KnowEveryPanelsColours) {
  for (const StartPanel& p : start_panels)
    for (Color c : {p.color, p.hover_color})
      EXPECT_NE(std::find(panel_colors.begin(), panel_colors.end(), c), panel_colors.end())
          << "the panel at y " << p.y << " has a colour the players' do not keep clear of";
}

// The arena's boxes and its background are dark and grey; a player is neither.
TEST(PlayerColors, StandOutFromTheArenasBoxesAndBackground) {
  const Color background{0.08f, 0.09f, 0.16f, 1.0f};
  for (int n = 1; n <= players; ++n) {
    const Color c = player_color(uint8_t(n));
    EXPECT_GT(rgb_distance(c, arena_box_tint), 0.35f) << "player " << n;
    EXPECT_GT(rgb_distance(c, background), 0.35f) << "player " << n;
  }
}

// Any two of 64 players differ in hue or in tone, and no two colours are near.
TEST(PlayerColors, SixtyFourPlayersAllDiffer) {
  float nearest = 10.0f;
  for (int a = 1; a <= players; ++a)
    for (int b = a + 1; b <= players; ++b) {
      const float hues = hue_distance(player_hue(uint8_t(a)), player_hue(uint8_t(b)));
      const PlayerTone ta = player_tone(uint8_t(a)), tb = player_tone(uint8_t(b));
      const bool tone_differs =
          std::abs(ta.lightness - tb.lightness) >= 0.1f || std::abs(ta.saturation - tb.saturation) >= 0.3f;
      EXPECT_TRUE(hues >= 10.0f || tone_differs) << a << " and " << b;
      nearest = std::min(nearest, rgb_distance(player_color(uint8_t(a)), player_color(uint8_t(b))));
    }
  EXPECT_GT(nearest, 0.04f);
}

// Players who come one after another (the usual first few) are far apart on the wheel.
TEST(PlayerColors, NeighboursAreFarApart) {
  for (int n = 1; n < 16; ++n) EXPECT_GE(hue_distance(player_hue(uint8_t(n)), player_hue(uint8_t(n + 1))), 60.0f) << n;
}

// Numbers past 64 (a byte holds up to 255) reuse the 64 colours, never leaving them.
TEST(PlayerColors, NumbersBeyondSixtyFourWrap) {
  for (int n : {0, 65, 128, 255}) {
    const int same = (n + 63) % 64 + 1;
    EXPECT_EQ(player_color(uint8_t(n)), player_color(uint8_t(same))) << n;
  }
}

}  // namespace
}  // namespace zk
