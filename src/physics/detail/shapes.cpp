#include "physics/detail/shapes.h"

#include "base/fatal.h"

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include <numbers>

namespace zk::physics {

MassProperties capsule_mass(float half_height, float radius, float density) {
  constexpr float pi = std::numbers::pi_v<float>;
  const float h = half_height;
  const float r = radius;
  // The straight part: a 2r × 2h rectangle.
  const float rect_mass = density * 4.0f * r * h;
  const float rect_inertia = rect_mass * (4.0f * r * r + 4.0f * h * h) / 12.0f;
  // The two caps make one disc; each half-disc's centroid sits 4r/3π beyond its
  // flat edge, which itself sits h from the centre (parallel-axis theorem).
  const float disc_mass = density * pi * r * r;
  const float cap_offset = 4.0f * r / (3.0f * pi);
  const float caps_inertia = disc_mass * (0.5f * r * r + h * h + 2.0f * h * cap_offset);
  return {rect_mass + disc_mass, rect_inertia + caps_inertia};
}

MassProperties cuboid_mass(float half_x, float half_y, float density) {
  const float mass = density * 4.0f * half_x * half_y;
  return {mass, mass * (half_x * half_x + half_y * half_y) / 3.0f};
}

namespace {

// Box2D rounds polygons by a skin of b2_polygonRadius; shrinking the core by it
// makes the collision surface the collider's true outline (and a capsule's box
// flush with its caps). Boxes too small for that keep their core.
float polygon_core(float half_extent) {
  return half_extent > 2.0f * b2_polygonRadius ? half_extent - b2_polygonRadius : half_extent;
}

// Mass centred on the body origin; only dynamic bodies carry mass.
void set_mass(b2Body& body, MassProperties m) {
  if (body.GetType() != b2_dynamicBody) return;
  b2MassData data;
  data.mass = m.mass;
  data.center.SetZero();
  data.I = m.inertia;
  body.SetMassData(&data);
}

b2Fixture* add_fixture(b2Body& body, const b2Shape& shape, float density, const Friction& friction,
                       const Restitution& restitution, FixtureTraits traits) {
  b2FixtureDef def;
  def.shape = &shape;
  def.density = density;
  def.friction = friction.coefficient;
  def.restitution = restitution.coefficient;
  def.userData.pointer = traits.pack();
  return body.CreateFixture(&def);
}

}  // namespace

void add_collider_fixtures(b2Body& body, const Collider& c, float ppm, const Friction& friction,
                           const Restitution& restitution, FixtureTraits traits) {
  switch (c.shape) {
    case Collider::Shape::ball: {
      ZK_ASSERT(c.radius > 0.0f, "a ball collider needs a positive radius, got {}", c.radius);
      b2CircleShape circle;
      circle.m_radius = c.radius / ppm;
      add_fixture(body, circle, c.density, friction, restitution, traits);
      return;
    }
    case Collider::Shape::cuboid: {
      ZK_ASSERT(c.half_extents.x > 0.0f && c.half_extents.y > 0.0f,
                "a cuboid collider needs positive half-extents, got ({}, {})", c.half_extents.x, c.half_extents.y);
      b2PolygonShape box;
      const float hx = c.half_extents.x / ppm;
      const float hy = c.half_extents.y / ppm;
      box.SetAsBox(polygon_core(hx), polygon_core(hy));
      add_fixture(body, box, c.density, friction, restitution, traits);
      // Box2D weighed the shrunk core; the collider weighs its full area.
      set_mass(body, cuboid_mass(hx, hy, c.density));
      return;
    }
    case Collider::Shape::capsule_y: {
      ZK_ASSERT(c.radius > 0.0f && c.half_height >= 0.0f,
                "a capsule collider needs a positive radius and a non-negative half-height, got r={} h={}", c.radius,
                c.half_height);
      const float r = c.radius / ppm;
      const float h = c.half_height / ppm;
      b2CircleShape cap;
      cap.m_radius = r;
      cap.m_p.Set(0.0f, h);
      add_fixture(body, cap, c.density, friction, restitution, traits);
      if (h > 0.0f) {
        cap.m_p.Set(0.0f, -h);
        add_fixture(body, cap, c.density, friction, restitution, traits);
        b2PolygonShape middle;
        middle.SetAsBox(polygon_core(r), h);
        add_fixture(body, middle, c.density, friction, restitution, traits);
      }
      // Box2D summed the overlapping pieces; put the true capsule's mass in place.
      set_mass(body, capsule_mass(h, r, c.density));
      return;
    }
  }
}

void remove_fixtures(b2Body& body) {
  while (b2Fixture* f = body.GetFixtureList()) body.DestroyFixture(f);
}

}  // namespace zk::physics
