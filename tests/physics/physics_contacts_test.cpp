// Bodies meeting: fixed obstacles, overlapping spawns, restitution and friction
// combine rules, collision events, and removal of bodies from the Box2D world.
#include "physics_app.h"

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_world.h>
#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <cmath>

namespace zk::physics_test {
namespace {

using Rule = CoefficientCombineRule;

size_t count_kind(const std::vector<CollisionEvent>& events, CollisionEvent::Kind kind) {
  return size_t(std::count_if(events.begin(), events.end(), [&](const CollisionEvent& e) { return e.kind == kind; }));
}

TEST(PhysicsContacts, TankDrivenIntoAFixedBoxStopsAgainstItAndTheBoxStays) {
  PhysicsApp p;
  const Entity box = p.fixed_box({300, 0}, {50, 200});
  const Entity tank = p.dynamic_body({0, 0}, Collider::capsule_y(18.0f, 35.0f));
  // The force stays on for all three seconds, so the zero velocity below comes from the contact
  // with the box, not from the push running out.
  p.world().insert(tank, ExternalForce{{1200.0f, 0.0f}, 0.0f});
  p.world().insert(tank, Damping{0.0f, 25.0f});
  p.world().insert(tank, Friction{0.1f, Rule::min});
  p.frames(180);

  // Pressed flat against the wall's face at x = 250 (Box2D keeps a skin of about 1 px).
  EXPECT_NEAR(p.position(tank).x + 35.0f, 250.0f, 2.5f);
  EXPECT_NEAR(p.velocity(tank).x, 0.0f, 1.0f);
  EXPECT_EQ(p.position(box), glm::vec2(300, 0));
  EXPECT_EQ(p.physics().body(box)->GetType(), b2_staticBody);
}

// Coinciding centres give no obvious direction to separate in, so only the distance is checked,
// not which way each body went. The bound sits 2 px under the side-by-side distance to leave room
// for the solver's slop.
TEST(PhysicsContacts, TwoBodiesSpawnedAtTheSamePointArePushedApart) {
  PhysicsApp p;
  const Entity a = p.dynamic_body({0, 0}, Collider::capsule_y(18.0f, 35.0f));
  const Entity b = p.dynamic_body({0, 0}, Collider::capsule_y(18.0f, 35.0f));
  p.frames(60);
  const glm::vec2 d = p.position(a) - p.position(b);
  // Side by side the capsules need 2r = 70 px; end to end more.
  EXPECT_GT(glm::length(d), 68.0f);
}

TEST(PhysicsContacts, RestitutionCombinesByRule) {
  struct Case {
    const char* name;
    Restitution ball;
    float want_ratio;
  };
  // The box brings 0 with the average rule, so max and multiply each win over it. Arriving at 500
  // px/s, the ball should leave at -125, -250 and 0 px/s.
  const Case cases[] = {
      {"average: (0.5 + 0) / 2", {0.5f, Rule::average}, 0.25f},
      {"max", {0.5f, Rule::max}, 0.5f},
      {"multiply: 0.5 × 0", {0.5f, Rule::multiply}, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PhysicsApp p;
    p.fixed_box({200, 0}, {20, 100});  // restitution 0, average
    const Entity ball = p.dynamic_body({0, 0}, Collider::ball(10.0f));
    p.world().insert(ball, c.ball);
    p.world().component<Velocity>(ball).linvel = {500.0f, 0.0f};
    // Contact comes when the ball's centre reaches 200 - 20 - 10 = 170 px, about 0.34 s in, so one
    // second covers the approach and the bounce.
    p.frames(60);
    EXPECT_NEAR(p.velocity(ball).x, -500.0f * c.want_ratio, 500.0f * 0.02f);
  }
}

// A body lets through the groups its filter leaves out, both ways round, and
// still stops the rest.
TEST(PhysicsContacts, CollisionGroupsLetThroughWhatTheFilterLeavesOut) {
  struct Case {
    const char* name;
    std::optional<CollisionGroups> ball, box;
    bool passes;
  };
  // Each pair is the membership bits, then the filter of groups to meet. 0xFFFB lacks 0x0004, the
  // ball's group. 0xFFFE lacks 0x0001, which a box with no groups must count as belonging to for
  // the third case to pass. 0xFFFD lacks only 0x0002, a group neither body is in, so the last pair
  // still collides.
  const Case cases[] = {
      {"no groups: they meet", {}, {}, false},
      {"the box filters the ball's group out", CollisionGroups{0x0004, 0xFFFF}, CollisionGroups{0x0001, 0xFFFB}, true},
      {"the ball filters the box's group out", CollisionGroups{0x0004, 0xFFFE}, {}, true},
      {"another group filtered out: they meet", CollisionGroups{0x0004, 0xFFFF}, CollisionGroups{0x0001, 0xFFFD}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PhysicsApp p;
    const Entity box = p.fixed_box({200, 0}, {20, 100});
    if (c.box) p.world().insert(box, *c.box);
    const Entity ball = p.dynamic_body({0, 0}, Collider::ball(10.0f));
    if (c.ball) p.world().insert(ball, *c.ball);
    p.world().component<Velocity>(ball).linvel = {500.0f, 0.0f};
    p.frames(60);
    if (c.passes) EXPECT_GT(p.velocity(ball).x, 499.0f);
    else EXPECT_LT(p.velocity(ball).x, 1.0f) << "stopped by the box";
  }
}

TEST(PhysicsContacts, FrictionCombinesByRule) {
  struct Case {
    const char* name;
    Friction box;
    Friction floor;
    float want_mu;
  };
  // After 12 frames (0.2 s) the box should have lost 200·μ px/s, leaving 280 for μ = 0.1, 230 for
  // 0.35 and 180 for 0.6. The 6 px/s tolerance is far smaller than those gaps, so a wrong rule
  // shows up.
  const Case cases[] = {
      {"min picks the smaller", {0.1f, Rule::min}, {0.6f, Rule::average}, 0.1f},
      {"min picks the smaller, either side", {0.6f, Rule::average}, {0.1f, Rule::min}, 0.1f},
      {"average", {0.1f, Rule::average}, {0.6f, Rule::average}, 0.35f},
      {"max beats min", {0.2f, Rule::max}, {0.6f, Rule::min}, 0.6f},
  };
  const float g = 1000.0f;  // px/s²
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PhysicsApp p({0.0f, -g});
    const Entity floor = p.fixed_box({0, -50}, {2000, 50});
    p.world().insert(floor, c.floor);
    const Entity box = p.dynamic_body({0, 20}, Collider::cuboid(20, 20));
    p.world().insert(box, c.box);
    p.frames(6);  // settle on the floor
    p.world().component<Velocity>(box).linvel = {300.0f, 0.0f};
    // Short enough that the box is still sliding at the end: even at μ = 0.6 it would need 0.5 s
    // to stop, and past that point the linear formula no longer holds.
    constexpr int n = 12;
    p.frames(n);
    // Sliding friction decelerates by μ·g.
    const float want = 300.0f - c.want_mu * g * float(n) / 60.0f;
    EXPECT_NEAR(p.velocity(box).x, want, 6.0f);
  }
}

TEST(PhysicsContacts, EventsAreReportedWhenEitherColliderAsksForThem) {
  struct Case {
    bool ball_events;
    bool box_events;
    bool want_events;
  };
  // One side asking is enough, and both asking must still give one event, not two.
  const Case cases[] = {{true, false, true}, {false, true, true}, {true, true, true}, {false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ball " << c.ball_events << " box " << c.box_events);
    PhysicsApp p;
    const Entity box = p.fixed_box({100, 0}, {20, 100});
    const Entity ball = p.dynamic_body({0, 0}, Collider::ball(10.0f));
    if (c.ball_events) p.world().insert(ball, ActiveEvents{});
    if (c.box_events) p.world().insert(box, ActiveEvents{});
    p.world().component<Velocity>(ball).linvel = {300.0f, 0.0f};
    p.frames(30);  // reaches the box (70 px) and stays against it
    const size_t started = count_kind(p.events, CollisionEvent::Kind::started);
    EXPECT_EQ(started, c.want_events ? 1u : 0u);
    if (started == 1) {
      EXPECT_TRUE(joins(p.events[0], ball, box));
    }

    // Sent away from the box to end the contact. p.events keeps what earlier frames reported, so
    // the stopped event is now the last entry.
    p.world().component<Velocity>(ball).linvel = {-300.0f, 0.0f};
    p.frames(10);
    EXPECT_EQ(count_kind(p.events, CollisionEvent::Kind::stopped), c.want_events ? 1u : 0u);
    if (c.want_events) {
      EXPECT_TRUE(joins(p.events.back(), ball, box));
    }
  }
}

TEST(PhysicsContacts, ACapsuleTouchingThroughSeveralPiecesIsOneCollision) {
  PhysicsApp p;
  const Entity box = p.fixed_box({0, 100}, {200, 20});
  // A capsule lying across, pushed up flat against the box's face: both its
  // end circles and its middle touch.
  Transform t = Transform::from_xyz(0, 0, 0);
  t.set_rotation_z(1.5707964f);
  // The quarter turn lays the capsule along x, with its top 35 px above its centre. The box's
  // lower face is at 100 - 20 = 80, so the force first carries the capsule across a 45 px gap.
  const Entity tank = p.world().spawn(t, RigidBody::dynamic, Collider::capsule_y(18.0f, 35.0f), Velocity{},
                                      ActiveEvents{}, ExternalForce{{0.0f, 500.0f}, 0.0f});
  p.frames(60);
  int touching = 0;
  // The list also holds contacts whose bounding boxes overlap without the shapes meeting, so each
  // is asked whether it touches.
  for (b2Contact* k = p.physics().b2world().GetContactList(); k; k = k->GetNext()) touching += k->IsTouching() ? 1 : 0;
  EXPECT_GE(touching, 2);
  // Box2D has two or more touching contacts here, yet they belong to one pair of entities. The
  // first touch reports started, further pieces add nothing, and a piece lifting off must not
  // report stopped while another still touches.
  EXPECT_EQ(count_kind(p.events, CollisionEvent::Kind::started), 1u);
  EXPECT_EQ(count_kind(p.events, CollisionEvent::Kind::stopped), 0u);
  EXPECT_EQ(p.physics().touching_pairs(), 1u);
  ASSERT_FALSE(p.events.empty());
  EXPECT_TRUE(joins(p.events[0], tank, box));
}

TEST(PhysicsContacts, DespawnedBodyLeavesTheWorldAndItsContactsStop) {
  PhysicsApp p;
  const Entity box = p.fixed_box({100, 0}, {20, 100});
  const Entity ball = p.dynamic_body({0, 0}, Collider::ball(10.0f));
  p.world().insert(ball, ActiveEvents{});
  p.world().insert(ball, ExternalForce{{50.0f, 0.0f}, 0.0f});
  p.frames(30);
  ASSERT_EQ(count_kind(p.events, CollisionEvent::Kind::started), 1u);
  ASSERT_EQ(p.physics().b2world().GetBodyCount(), 2);

  // The game despawns it during the update stage, as bullets are retired.
  bool done = false;
  // The system stays registered for the later frames too, so the flag keeps it from despawning the
  // same entity again.
  p.app.add_system(Stage::update, "retire", [&](World& w) {
    if (!done) w.commands().despawn(ball);
    done = true;
  });
  // One frame has to be enough for the whole clean-up: the Box2D body, its contacts, the layer's
  // own touching pairs and the stopped event.
  p.frames(1);
  EXPECT_EQ(p.physics().b2world().GetBodyCount(), 1);
  EXPECT_EQ(p.physics().body_count(), 1u);
  EXPECT_EQ(p.physics().b2world().GetContactCount(), 0);
  EXPECT_EQ(p.physics().touching_pairs(), 0u);
  ASSERT_EQ(count_kind(p.events, CollisionEvent::Kind::stopped), 1u);
  EXPECT_TRUE(joins(p.events.back(), ball, box));

  // A new entity reusing the freed index gets a body of its own.
  const Entity next = p.dynamic_body({-200, 0}, Collider::ball(5.0f));
  // Precondition for the checks below: with the index shared, body(ball) can be null only if the
  // lookup tells the old handle from the new one.
  EXPECT_EQ(next.index, ball.index);
  p.frames(5);
  EXPECT_EQ(p.physics().b2world().GetBodyCount(), 2);
  EXPECT_NE(p.physics().body(next), nullptr);
  EXPECT_EQ(p.physics().body(ball), nullptr);
  EXPECT_EQ(count_kind(p.events, CollisionEvent::Kind::started), 1u);
}

TEST(PhysicsContacts, RemovingTheComponentsRemovesTheBody) {
  struct Case {
    const char* name;
    bool remove_rigid_body;
    bool remove_collider;
    int bodies_after;
  };
  // A collider alone is enough to keep a body, and so is a rigid body alone; only losing both
  // removes it.
  const Case cases[] = {{"both", true, true, 0},
                        {"collider only: body stays, no fixtures", false, true, 1},
                        {"rigid body only: becomes fixed", true, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PhysicsApp p;
    const Entity e = p.dynamic_body({0, 0}, Collider::ball(10.0f));
    p.frames(1);
    ASSERT_EQ(p.physics().b2world().GetBodyCount(), 1);
    if (c.remove_rigid_body) p.world().remove<RigidBody>(e);
    if (c.remove_collider) p.world().remove<Collider>(e);
    p.frames(1);
    EXPECT_EQ(p.physics().b2world().GetBodyCount(), c.bodies_after);
    if (c.bodies_after == 1) {
      const b2Body* b = p.physics().body(e);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->GetFixtureList() != nullptr, !c.remove_collider);
    }
  }
}

}  // namespace
}  // namespace zk::physics_test
