/*
 * Checks how an EntityColor is turned into a shown colour and carried into a sprite. The
 * shown_color tests call it directly, while the system tests build a minimal app with a fixed time
 * step, spawn an entity, run update and read its components back. The hue is checked as a running
 * sum that wraps by remainder, the sprite as something whose red, green and blue are overwritten
 * while its alpha stays its own.
 */
#include "colors/entity_color.h"

#include "assets/sprite.h"
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

namespace zk {
namespace {

// The manual delta makes each update() advance time by dt seconds, so the expected hues follow
// from arithmetic and not from the machine's speed.
std::unique_ptr<App> make_app(double dt) {
  auto app = std::make_unique<App>();
  app->add_plugin(MinimalPlugins{});
  app->add_plugin(EntityColorPlugin{});
  app->set_manual_delta(dt);
  return app;
}

// std::get throws std::bad_variant_access when kind holds another alternative, so use this on
// entities spawned with hue_shift.
float hue_of(World& w, Entity e) { return std::get<EntityColor::HueShift>(w.component<EntityColor>(e).kind).hue; }

void expect_rgb(Color c, float r, float g, float b) {
  EXPECT_NEAR(c.r, r, 1e-6f);
  EXPECT_NEAR(c.g, g, 1e-6f);
  EXPECT_NEAR(c.b, b, 1e-6f);
}

TEST(EntityColorPlugin, RegistersBothSystemsInUpdateInOrder) {
  auto app_ptr = make_app(1.0 / 60);
  App& app = *app_ptr;
  EXPECT_EQ(app.schedule().system_names(Stage::update), (std::vector<std::string>{"entity_color", "update_hue_shift"}));
}

// 350° + 20°/s for one second wraps to 10° whatever the frame rate, never touching 360.
TEST(UpdateHueShift, WrapsTheSameAtAnyFrameRate) {
  for (int fps : {1, 7, 30, 60, 144}) {
    auto app_ptr = make_app(1.0 / fps);
    App& app = *app_ptr;
    Entity e = app.world().spawn(EntityColor::hue_shift(350.0f, 20.0f));
    float highest = 0.0f;
    // Running fps steps of 1/fps adds up to one second, at 30 fps about 0.667° a step. The
    // tolerance below absorbs the rounding of up to 144 additions.
    for (int i = 0; i < fps; ++i) {
      app.update();
      // The final hue alone could not show a frame that briefly held 360 or more, so the peak is
      // tracked.
      highest = std::max(highest, hue_of(app.world(), e));
    }
    EXPECT_NEAR(hue_of(app.world(), e), 10.0f, 1e-3f) << fps << " fps";
    EXPECT_LT(highest, 360.0f) << fps << " fps";
  }
}

struct ShiftCase {
  float hue, speed, expected;
};

TEST(UpdateHueShift, TruncatedRemainderKeepsTheSignAndSpeedZeroHolds) {
  const std::array<ShiftCase, 4> cases{{
      {5.0f, -20.0f, -15.0f},  // negative sum stays negative
      {-350.0f, -20.0f, -10.0f},
      {123.0f, 0.0f, 123.0f},  // speed 0 holds the hue for ever
      {0.0f, 720.0f, 0.0f},    // two whole turns
  }};
  for (const auto& c : cases) {
    // With a step of one second the new hue is the remainder of hue + speed by 360: -350 - 20 =
    // -370, which leaves -10.
    auto app_ptr = make_app(1.0);
    App& app = *app_ptr;
    Entity e = app.world().spawn(EntityColor::hue_shift(c.hue, c.speed));
    app.update();
    EXPECT_NEAR(hue_of(app.world(), e), c.expected, 1e-4f) << c.hue << " + " << c.speed;
  }
}

struct HslCase {
  float hue;
  float r, g, b;
};

TEST(ShownColor, HueShiftIsHslAtFullSaturationAndLightnessPointSix) {
  // Full saturation at lightness 0.6 gives a chroma of 0.8, so channels run from 0.6 - 0.4 = 0.2
  // up to 1.0.
  const std::array<HslCase, 5> cases{{
      {0.0f, 1.0f, 0.2f, 0.2f},
      {120.0f, 0.2f, 1.0f, 0.2f},
      {240.0f, 0.2f, 0.2f, 1.0f},
      {-120.0f, 0.2f, 0.2f, 1.0f},  // a negative hue shows as its turn-wrapped twin
      {60.0f, 1.0f, 1.0f, 0.2f},
  }};
  for (const auto& c : cases) {
    Color shown = EntityColor::hue_shift(c.hue, 5.0f).shown_color();
    SCOPED_TRACE(c.hue);
    expect_rgb(shown, c.r, c.g, c.b);
    EXPECT_EQ(shown.a, 1.0f);
  }
}

TEST(ShownColor, FixedIsTheColourItself) {
  Color c{0.1f, 0.2f, 0.3f, 0.4f};
  EXPECT_EQ(EntityColor::fixed(c).shown_color(), c);
}

TEST(EntityColorSystem, SpriteKeepsItsAlphaAndLosesForeignRgb) {
  auto app_ptr = make_app(1.0 / 60);
  App& app = *app_ptr;
  Sprite s;
  s.color = Color{1.0f, 1.0f, 1.0f, 0.5f};
  Entity e = app.world().spawn(s, EntityColor::fixed(Color::rgb(1.0f, 0.0f, 0.0f)));
  app.update();
  Color shown = app.world().component<Sprite>(e).color;
  expect_rgb(shown, 1.0f, 0.0f, 0.0f);
  EXPECT_EQ(shown.a, 0.5f);

  // Other code writes the sprite: its alpha survives, its red, green and blue do not.
  app.world().component<Sprite>(e).color = Color{0.0f, 1.0f, 0.0f, 0.3f};
  // Multiplying this green by the entity's red would give black, so getting red shows that the
  // channels are replaced and not blended.
  app.update();
  shown = app.world().component<Sprite>(e).color;
  expect_rgb(shown, 1.0f, 0.0f, 0.0f);
  EXPECT_EQ(shown.a, 0.3f);
}

TEST(EntityColorSystem, FixedAlphaDoesNotReachAnExistingSprite) {
  auto app_ptr = make_app(1.0 / 60);
  App& app = *app_ptr;
  Entity e = app.world().spawn(Sprite{}, EntityColor::fixed(Color{0.0f, 0.0f, 1.0f, 0.2f}));
  app.update();
  EXPECT_EQ(app.world().component<Sprite>(e).color.a, 1.0f);
}

TEST(EntityColorSystem, HueShiftTintsTheSprite) {
  auto app_ptr = make_app(1.0 / 60);
  App& app = *app_ptr;
  Entity e = app.world().spawn(Sprite{}, EntityColor::hue_shift(120.0f, 0.0f));
  app.update();
  expect_rgb(app.world().component<Sprite>(e).color, 0.2f, 1.0f, 0.2f);
}

TEST(EntityColorSystem, WithoutASpriteTheHueStillShifts) {
  auto app_ptr = make_app(0.5);
  App& app = *app_ptr;
  // Half a second at 20°/s moves the hue from 10 to 20, and no sprite is added on the way.
  Entity e = app.world().spawn(EntityColor::hue_shift(10.0f, 20.0f));
  app.update();
  EXPECT_FALSE(app.world().has<Sprite>(e));
  EXPECT_NEAR(hue_of(app.world(), e), 20.0f, 1e-5f);
}

}  // namespace
}  // namespace zk
