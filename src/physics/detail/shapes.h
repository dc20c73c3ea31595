// Colliders as Box2D fixtures.
//
// Box2D 2.4 has no capsule: a capsule is a box plus two circles, and because
// Box2D sums overlapping fixtures' masses, its mass data is then set to the true
// capsule's (area 4·r·h + π·r², centre at the origin).
#pragma once

#include "physics/components.h"
#include "physics/detail/combine.h"

class b2Body;

namespace zk::physics {

// Mass and rotational inertia about the centre, in kg and kg·m².
struct MassProperties {
  float mass = 0.0f;
  float inertia = 0.0f;
};

// The true capsule along local y: half-height `h` of the straight part, radius `r`
// (metres), at `density` kg/m². Its centre of mass is its origin.
MassProperties capsule_mass(float half_height, float radius, float density);

// A 2·half_x × 2·half_y box (metres), centred.
MassProperties cuboid_mass(float half_x, float half_y, float density);

// Adds the fixtures of `collider` (in pixels) to `body`. A collider with no
// extent is a programmer error.
void add_collider_fixtures(b2Body& body, const Collider& collider, float pixels_per_meter, const Friction& friction,
                           const Restitution& restitution, FixtureTraits traits);

// Removes every fixture of `body` (its mass falls back to Box2D's default).
void remove_fixtures(b2Body& body);

}  // namespace zk::physics
