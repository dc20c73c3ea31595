// The game's HUD on the joined client (Dear ImGui): above every tank its
// player's name and a health bar (a ring under the own tank, a shimmer round a
// protected one), in the world; the kill feed top right, who came and went,
// the own tank's "Destroyed by ... back in 3 s", and the scoreboard while Tab
// is held, on the screen. Only while a game runs (game_view.h: game_on).
//
//   app.add_plugin(ArenaHudPlugin{.windowed = true});
//
// Always the game's picture in the world (game_view.h); the ImGui parts only
// `windowed` (they need GuiPlugin).
#pragma once

#include "engine/fwd.h"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

namespace zk {

// A world point on the screen (ImGui's pixels: origin top left, y down),
// through the camera's world-to-clip matrix, for a window of `size`.
glm::vec2 world_to_screen(const glm::mat4& world_to_clip, glm::vec2 size, glm::vec2 world);

// PostUpdate, once the camera has moved: the names and bars above the tanks.
void draw_tank_labels(World& world);
// Update: the text on the screen.
void draw_game_text(World& world);

struct ArenaHudPlugin {
  bool windowed = false;
  void build(App& app) const;
};

}  // namespace zk
