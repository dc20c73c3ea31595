// The world UI plugin: loads the nine-slice atlas, places the four start-up panels and
// colours every panel by whether the mouse is over it.
//
//   ui_nine_slice_path  the atlas image
//   start_panels        y, colour and hover colour of the four panels, in spawn order
//   load_textures       start-up: atlas, UiNineSliceTexAtlas, the four panels
//   update_ui_panels    Update: tile colours from WorldMousePos
//   WorldUIPlugin       both systems
#pragma once

#include "base/color.h"
#include "engine/fwd.h"
#include "engine/schedule.h"
#include "ui/panel.h"

#include <array>

namespace zk {

inline constexpr const char* ui_nine_slice_path = "ui/ui-nine-slice.png";

struct StartPanel {
  float y;
  Color color;
  Color hover_color;
};

inline constexpr std::array<StartPanel, 4> start_panels{{
    {-200.0f, Color::rgb_u8(0, 178, 255), Color::rgb_u8(20, 118, 255)},
    {-300.0f, Color::rgb_u8(255, 214, 0), Color::rgb_u8(255, 254, 20)},
    {-400.0f, Color::rgb_u8(0, 255, 102), Color::rgb_u8(20, 255, 142)},
    {-500.0f, Color::rgb_u8(255, 0, 40), Color::rgb_u8(255, 20, 80)},
}};

// Reads the AssetServer; writes TextureAtlases and UiNineSliceTexAtlas; queues the panels.
void load_textures(World& world);
// Reads WorldMousePos and every UiPanel with its GlobalTransform; writes the colour of
// every UiPanelChild's AtlasSprite. A tile whose parent is no panel stops the program.
void update_ui_panels(World& world);

// The world UI plugin's systems, for other plugins' ordering.
struct UiSet {
  static constexpr SystemSet panels{"panels"};  // panels light up under the cursor
};

struct WorldUIPlugin {
  void build(App& app);
};

}  // namespace zk
