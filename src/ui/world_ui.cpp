/*
 * Loads the atlas and queues the start-up panels once, then recolours the tiles in the update
 * stage. The colours stay on the panel roots: update_ui_panels walks the tiles, climbs from each
 * to its parent and writes the result into the tile's sprite, so the tiles of one panel agree.
 */
#include "ui/world_ui.h"

#include "assets/assets.h"
#include "assets/sprite.h"
#include "base/fatal.h"
#include "camera/camera.h"
#include "engine/app.h"
#include "engine/commands.h"
#include "engine/entity_format.h"
#include "engine/schedule.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "engine/hierarchy.h"

namespace zk {

void load_textures(World& world) {
  ImageHandle image = world.resource<AssetServer>().load(ui_nine_slice_path);
  // Cuts the image into 3 × 3 cells of 256 × 256, matching the indices 0 to 8 in nine_slice_tiles.
  AtlasHandle atlas =
      world.resource<TextureAtlases>().add(TextureAtlas::from_grid(image, glm::vec2(256.0f, 256.0f), 3, 3));
  world.insert_resource(UiNineSliceTexAtlas{atlas});
  Commands cmd = world.commands();
  for (const StartPanel& p : start_panels) spawn_nine_slice(p.color, p.hover_color, cmd, atlas, p.y);
}

namespace {

// Inclusive on all four sides; the panel's rotation and scale are not considered.
bool over(const UiPanel& panel, glm::vec2 centre, glm::vec2 mouse) {
  glm::vec2 half = panel.size * 0.5f;
  return centre.x - half.x <= mouse.x && mouse.x <= centre.x + half.x && centre.y - half.y <= mouse.y &&
         mouse.y <= centre.y + half.y;
}

}  // namespace

void update_ui_panels(World& world) {
  const glm::vec2 mouse = world.resource<WorldMousePos>().position;
  world.view<const UiPanelChild, AtlasSprite>().each([&](Entity tile, const UiPanelChild&, AtlasSprite& sprite) {
    Entity parent = world.parent_of(tile);
    if (parent == null_entity) fatal("update_ui_panels: panel tile {} has no parent panel", tile);
    const UiPanel* panel = world.get<UiPanel>(parent);
    const GlobalTransform* at = world.get<GlobalTransform>(parent);
    if (!panel || !at) fatal("update_ui_panels: the parent {} of panel tile {} is not a placed UiPanel", parent, tile);
    // Without a hover colour the bounds test is skipped. A 300 × 70 panel centred at (0, -200) is
    // hovered for x from -150 to 150 and y from -235 to -165.
    bool hovered = panel->hover_color && over(*panel, glm::vec2(at->translation()), mouse);
    // Written on each run, so a panel returns to its normal colour without any stored hover state.
    sprite.color = hovered ? *panel->hover_color : panel->color;
  });
}

void WorldUIPlugin::build(App& app) {
  app.add_startup_system("load_textures", load_textures).writes<AssetServer, TextureAtlases>();
  app.add_system(Stage::update, "update_ui_panels", update_ui_panels)
      .in_set(UiSet::panels)
      .reads<WorldMousePos, UiPanelChild, UiPanel, Parent, GlobalTransform>()
      .writes<AtlasSprite>();
}

}  // namespace zk
