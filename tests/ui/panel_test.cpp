/*
 * Steps an app holding the world-space panel plugin by hand and checks the panels it spawns and
 * how their tiles are coloured. The first update both spawns the panels and colours them, so tests
 * fetch panel entities after it. From then on each update takes the mouse position from a
 * resource, compares it with a panel's rectangle and writes the normal or hover colour into the
 * sprites of that panel's nine child tiles. Tests steer this by changing the mouse resource or a
 * component between updates, then read the tile sprites back.
 */
#include "ui/world_ui.h"

#include "assets/assets.h"
#include "assets/sprite.h"
#include "camera/camera.h"
#include "engine/engine.h"
#include "physics/components.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace zk {
namespace {

// Returns the app before its first update, so a test can still place the mouse or spawn stray
// tiles ahead of the first frame. The mouse resource is inserted directly, which lets tests write
// world positions without going through a window or camera. The manual delta makes each update a
// step of 1/60 second, whatever the real time.
std::unique_ptr<App> make_app() {
  auto app = std::make_unique<App>();
  app->add_plugin(MinimalPlugins{});
  app->insert_resource(AssetServer(AssetServer::default_root()));
  app->insert_resource(TextureAtlases{});
  app->insert_resource(WorldMousePos{});
  app->add_plugin(WorldUIPlugin{});
  app->set_manual_delta(1.0 / 60);
  return app;
}

// Panel roots in spawn order.
std::vector<Entity> panels(World& w) {
  std::vector<Entity> out;
  // Tests pair entry i with start_panels[i], so they depend on the view visiting panels in the
  // order they were spawned.
  w.view<const UiPanel>().each([&](Entity e, const UiPanel&) { out.push_back(e); });
  return out;
}

// Keeps the order of the child list. The panel must have children, and each child must carry a
// sprite.
std::vector<Color> tile_colors(World& w, Entity panel) {
  std::vector<Color> out;
  for (Entity tile : w.component<Children>(panel).list) out.push_back(w.component<AtlasSprite>(tile).color);
  return out;
}

// The size check keeps an empty list from passing the loop unseen. A failed ASSERT leaves just
// this helper; the calling test carries on.
void expect_all(const std::vector<Color>& colors, Color expected, const char* what) {
  ASSERT_EQ(colors.size(), 9u) << what;
  for (const Color& c : colors) EXPECT_EQ(c, expected) << what;
}

TEST(LoadTextures, BuildsTheAtlasAndTheFourPanels) {
  auto app = make_app();
  app->update();
  World& w = app->world();
  const TextureAtlas* atlas = w.resource<TextureAtlases>().get(w.resource<UiNineSliceTexAtlas>().atlas);
  ASSERT_NE(atlas, nullptr);
  // Loading the same path again must give a handle equal to the one the atlas holds.
  EXPECT_EQ(atlas->texture, w.resource<AssetServer>().load("ui/ui-nine-slice.png"));
  ASSERT_EQ(atlas->textures.size(), 9u);
  // Cells are 256 pixels square and numbered row by row: index 5 is column 5 % 3 = 2, row 5 / 3 =
  // 1, so it starts at (512, 256).
  EXPECT_EQ(atlas->textures[5].min, glm::vec2(512, 256));  // right edge: third column, second row
  EXPECT_EQ(atlas->textures[5].max, glm::vec2(768, 512));

  std::vector<Entity> roots = panels(w);
  // Stops here on a mismatch, because the loop indexes both lists with the same i.
  ASSERT_EQ(roots.size(), start_panels.size());
  for (size_t i = 0; i < roots.size(); ++i) {
    SCOPED_TRACE(i);
    const UiPanel& p = w.component<UiPanel>(roots[i]);
    EXPECT_EQ(p.color, start_panels[i].color);
    EXPECT_EQ(p.hover_color, start_panels[i].hover_color);
    EXPECT_EQ(p.size, glm::vec2(300, 70));
    EXPECT_EQ(w.component<Transform>(roots[i]).translation, glm::vec3(0, start_panels[i].y, 0));
    const Collider& box = w.component<Collider>(roots[i]);
    EXPECT_EQ(box.shape, Collider::Shape::cuboid);
    // Half of the 300 by 70 panel size, so the collider matches the drawn rectangle.
    EXPECT_EQ(box.half_extents, glm::vec2(150, 35));
    EXPECT_FALSE(w.has<RigidBody>(roots[i]));
    const auto& tiles = w.component<Children>(roots[i]).list;
    ASSERT_EQ(tiles.size(), 9u);
    for (size_t k = 0; k < tiles.size(); ++k) {
      const AtlasSprite& s = w.component<AtlasSprite>(tiles[k]);
      EXPECT_EQ(s.index, nine_slice_tiles()[k].index);
      EXPECT_EQ(s.atlas, w.resource<UiNineSliceTexAtlas>().atlas);
      EXPECT_FALSE(s.flip_x || s.flip_y);
      EXPECT_TRUE(w.has<UiPanelChild>(tiles[k]));
      EXPECT_EQ(w.parent_of(tiles[k]), roots[i]);
      const Transform& t = w.component<Transform>(tiles[k]);
      // Tiles have identity transforms although they sit in different places: the sprite anchor
      // does the placing, as the next test works out.
      EXPECT_EQ(t.translation, glm::vec3(0));
      EXPECT_EQ(t.rotation, glm::quat(1, 0, 0, 0));
      EXPECT_EQ(t.scale, glm::vec3(1));
    }
  }
  // Spot checks of the colour table against the 8-bit values it was given in.
  EXPECT_EQ(w.component<UiPanel>(roots[0]).color, (Color{0.0f, 178.0f / 255.0f, 1.0f, 1.0f}));
  EXPECT_EQ(w.component<UiPanel>(roots[3]).hover_color, (Color{1.0f, 20.0f / 255.0f, 80.0f / 255.0f, 1.0f}));
}

struct Rect {
  glm::vec2 min, max;
  float area() const { return (max.x - min.x) * (max.y - min.y); }
};

// Tile centres relative to the panel, by atlas index.
struct CentreCase {
  uint32_t index;
  glm::vec2 centre;
};

TEST(SpawnNineSlice, TilesCoverTheOuterRectangleExactlyWithoutOverlap) {
  auto app = make_app();
  app->update();
  World& w = app->world();
  // These centres fit 20 by 20 corners in a 300 by 70 panel: 150 − 10 = 140 across and 35 − 10 =
  // 25 up. The edges between them are then 260 by 20 and 20 by 30, and the middle is 260 by 30.
  const std::array<CentreCase, 9> centres{{
      {0, {-140, 25}},
      {2, {140, 25}},
      {6, {-140, -25}},
      {8, {140, -25}},
      {1, {0, 25}},
      {7, {0, -25}},
      {5, {140, 0}},
      {3, {-140, 0}},
      {4, {0, 0}},
  }};
  std::vector<Rect> rects;
  for (Entity tile : w.component<Children>(panels(w)[0]).list) {
    // The anchor is in units of tile size and may lie far outside the tile. Tile 0, 20 by 20 and
    // centred on (−140, 25), needs anchor (7, −1.25). The custom size must be set, as it is
    // dereferenced below.
    const AtlasSprite& s = w.component<AtlasSprite>(tile);
    // The engine draws the anchor on the origin: the centre sits at −anchor × size.
    glm::vec2 centre = -s.anchor * *s.custom_size;
    auto expected =
        std::find_if(centres.begin(), centres.end(), [&](const CentreCase& c) { return c.index == s.index; });
    ASSERT_NE(expected, centres.end());
    EXPECT_EQ(centre, expected->centre) << "tile " << s.index;
    rects.push_back({centre - *s.custom_size * 0.5f, centre + *s.custom_size * 0.5f});
  }
  // Expected sum: four corners 1600, top and bottom 10400, sides 1200, middle 7800, together
  // 21000.
  float total = 0.0f;
  for (size_t i = 0; i < rects.size(); ++i) {
    EXPECT_GE(rects[i].min.x, -150.0f);
    EXPECT_GE(rects[i].min.y, -35.0f);
    EXPECT_LE(rects[i].max.x, 150.0f);
    EXPECT_LE(rects[i].max.y, 35.0f);
    total += rects[i].area();
    for (size_t j = i + 1; j < rects.size(); ++j) {
      glm::vec2 lo = glm::max(rects[i].min, rects[j].min), hi = glm::min(rects[i].max, rects[j].max);
      // Shared edges count as disjoint, hence >=: the top-left corner ends at x = −130, just where
      // the top edge begins.
      EXPECT_TRUE(lo.x >= hi.x || lo.y >= hi.y) << "tiles " << i << " and " << j << " overlap";
    }
  }
  // Inside the outer rectangle, disjoint, and adding up to its area: an exact cover.
  EXPECT_EQ(total, 300.0f * 70.0f);
}

struct HoverCase {
  glm::vec2 mouse;
  bool over_first;
};

TEST(UpdateUiPanels, HoverRectangleIsInclusive) {
  // The first panel is centred on (0, −200), so it spans x from −150 to 150 and y from −235 to
  // −165. The misses lie 0.01 beyond one side each.
  const std::array<HoverCase, 7> cases{{
      {{150, -165}, true},   // top-right corner, exactly
      {{-150, -235}, true},  // bottom-left corner, exactly
      {{0, -200}, true},
      {{150.01f, -165}, false},
      {{0, -164.99f}, false},
      {{-150.01f, -200}, false},
      {{0, -235.01f}, false},
  }};
  for (const auto& c : cases) {
    auto app = make_app();
    // Set before the first update, so the hover colour must already show in the frame that spawns
    // the panel.
    app->world().resource<WorldMousePos>().position = c.mouse;
    app->update();
    Entity first = panels(app->world())[0];
    expect_all(tile_colors(app->world(), first), c.over_first ? start_panels[0].hover_color : start_panels[0].color,
               "first panel");
  }
}

TEST(UpdateUiPanels, MovingBetweenPanelsSwitchesBothInOneFrame) {
  auto app = make_app();
  World& w = app->world();
  w.resource<WorldMousePos>().position = {0, -200};
  app->update();
  std::vector<Entity> roots = panels(w);
  expect_all(tile_colors(w, roots[0]), start_panels[0].hover_color, "first, mouse on it");
  expect_all(tile_colors(w, roots[1]), start_panels[1].color, "second, mouse away");

  // Below the first panel's lower edge at −235, so one update has to clear the old hover as well
  // as set the new one.
  w.resource<WorldMousePos>().position = {0, -300};
  app->update();
  expect_all(tile_colors(w, roots[0]), start_panels[0].color, "first, mouse gone");
  expect_all(tile_colors(w, roots[1]), start_panels[1].hover_color, "second, mouse arrived");
}

TEST(UpdateUiPanels, AbsentHoverColourKeepsTheNormalColour) {
  auto app = make_app();
  World& w = app->world();
  app->update();
  Entity first = panels(w)[0];
  // The hover colour is optional. With the mouse on the panel and no hover colour to use, the
  // tiles must fall back to the normal one.
  w.component<UiPanel>(first).hover_color.reset();
  w.resource<WorldMousePos>().position = {0, -200};
  app->update();
  expect_all(tile_colors(w, first), start_panels[0].color, "no hover colour");
}

TEST(UpdateUiPanels, ColourIsWrittenEveryFrame) {
  auto app = make_app();
  World& w = app->world();
  app->update();
  Entity first = panels(w)[0];
  Entity tile = w.component<Children>(first).list[4];
  // Changes the tile behind the panel's back while the hover state stays the same. A system that
  // wrote colours just on a hover change would leave it black.
  w.component<AtlasSprite>(tile).color = Color::black;
  app->update();
  EXPECT_EQ(w.component<AtlasSprite>(tile).color, start_panels[0].color);
}

TEST(UpdateUiPanelsDeathTest, TileWithoutItsPanelStopsTheProgram) {
  // The threadsafe style runs the test binary afresh for the death check instead of continuing in
  // a bare fork, which would lack the worker thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the asset server has a worker thread
  struct Case {
    bool with_parent;
    const char* message;
  };
  // The messages are regular expressions; .* stands in for the printed entities.
  const std::array<Case, 2> cases{{
      {false, "update_ui_panels: panel tile .* has no parent panel"},
      {true, "update_ui_panels: the parent .* of panel tile .* is not a placed UiPanel"},
  }};
  for (const auto& c : cases) {
    auto app = make_app();
    World& w = app->world();
    Entity tile = w.spawn(AtlasSprite{}, UiPanelChild{});
    // This parent has a transform but no UiPanel, so the second case gets past the missing-parent
    // check and fails on the kind of parent.
    if (c.with_parent) w.add_child(w.spawn(Transform{}), tile);
    // The update runs and dies in a child process, so the loop goes on to the next case here.
    EXPECT_DEATH(app->update(), c.message);
  }
}

}  // namespace
}  // namespace zk
