#include "colors/entity_color.h"

#include "assets/sprite.h"
#include "engine/app.h"
#include "engine/schedule.h"
#include "engine/time.h"
#include "engine/world.h"

#include <cmath>

namespace zk {

Color EntityColor::shown_color() const {
  if (const auto* f = std::get_if<Fixed>(&kind)) return f->color;
  const auto& h = std::get<HueShift>(kind);
  return Color::hsla(h.hue, 1.0f, 0.6f, 1.0f);
}

void update_hue_shift(World& world) {
  const float dt = world.resource<Time>().delta_seconds();
  world.view<EntityColor>().each([dt](EntityColor& c) {
    // Truncated remainder: a hue running backwards stays negative, and Color::hsla
    // wraps it for display, so the wheel turns the same way either side of 0.
    if (auto* h = std::get_if<EntityColor::HueShift>(&c.kind)) h->hue = std::fmod(h->hue + h->speed * dt, 360.0f);
  });
}

void entity_color(World& world) {
  world.view<Sprite, const EntityColor>().each([](Sprite& sprite, const EntityColor& c) {
    // The sprite owns its alpha (fades are written there); the tint owns the rest.
    sprite.color = c.shown_color().with_alpha(sprite.color.a);
  });
}

void EntityColorPlugin::build(App& app) {
  app.add_system(Stage::update, "entity_color", entity_color)
      .in_set(ColorSet::tint)
      .reads<EntityColor>()
      .writes<Sprite>();
  // A sprite shows the hue its entity had when the frame began; the new hue
  // reaches the screen next frame, one frame's worth of drift later.
  app.add_system(Stage::update, "update_hue_shift", update_hue_shift)
      .in_set(ColorSet::hue)
      .after(entity_color)
      .reads<Time>()
      .writes<EntityColor>();
}

}  // namespace zk
