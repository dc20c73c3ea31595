/*
 * Queues one panel as a root entity, which holds the colours, size and collider, plus nine sprite
 * children. The parent link matters later: update_ui_panels climbs from tile to root to find the
 * colour.
 */
#include "ui/panel.h"

#include "assets/sprite.h"
#include "engine/commands.h"
#include "engine/entity.h"
#include "engine/transform.h"
#include "physics/components.h"

namespace zk {

Entity spawn_nine_slice(Color color, Color hover_color, Commands& commands, AtlasHandle atlas, float y) {
  Transform at = Transform::from_xyz(0.0f, y, 0.0f);
  const glm::vec2 half = panel_outer_size * 0.5f;
  Entity root = commands
                    .spawn(UiPanel{color, hover_color, panel_outer_size}, Visibility{}, at, GlobalTransform::from(at),
                           Collider::cuboid(half.x, half.y))
                    .id();
  for (const NineSliceTile& tile : nine_slice_tiles()) {
    AtlasSprite sprite;
    sprite.atlas = atlas;
    sprite.index = tile.index;
    sprite.color = color;
    // Size and pivot together place the tile: tile 0, 20 × 20 with pivot (7, -1.25), lands centred
    // at (-140, 25).
    sprite.custom_size = tile.size;
    // The engine's anchor is the pivot exactly: the tile moves, its entity stays put.
    sprite.anchor = tile.pivot;
    Entity child = commands.spawn(sprite, UiPanelChild{}, Transform{}, GlobalTransform::from(at), Visibility{}).id();
    commands.add_child(root, child);
  }
  return root;
}

}  // namespace zk
