// The game's rules on the server, headless (server_feed.h): hits cost health,
// the last one destroys, a destroyed tank comes back protected, bullets that
// meet are gone, walls bounce them and hold tanks in.
#include "server/combat_test.h"

#include "arena/arena.h"

#include <glm/geometric.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace zk {
namespace {

using namespace test;

// Far from every obstacle and from each other; the victim just above the
// bottom wall, with room below it for a bullet to go down and come back.
constexpr glm::vec2 shooter_at{-700.0f, 700.0f};
constexpr glm::vec2 victim_at{1000.0f, -900.0f};

// Two players of the game and one who joined asking for nothing, the first
// two placed for a shot.
struct Duel {
  ServerFeed feed;
  size_t shooter = join_game(feed);
  size_t victim = join_game(feed);
  size_t plain = join_with(feed, 0);
  Duel() {
    place(feed, tank_of(feed, shooter), shooter_at);
    place(feed, tank_of(feed, victim), victim_at);
    feed.tick();
  }
  uint16_t number(size_t i) { return player_of(feed, i).number; }
  Health& health() { return feed.world().component<Health>(tank_of(feed, victim)); }
};

struct HitCase {
  const char* what;
  bool own;           // the victim's own bullet
  bool off_the_wall;  // fired down at the wall below the victim, back up into it
  bool shielded;      // the victim just respawned
  uint16_t health_before, health_after;
  const char* line;  // printed, or nullptr
  uint16_t shooter_kills, victim_deaths;
};

const HitCase hit_cases[] = {
    {"a hit", false, false, false, 100, 75, nullptr, 0, 0},
    {"the last hit", false, false, false, 25, 0, "Player 1 destroyed Player 2", 1, 1},
    {"the last hit, off the wall", false, true, false, 25, 0, "Player 1 destroyed Player 2", 1, 1},
    {"a hit on a protected tank", false, false, true, 25, 25, nullptr, 0, 0},
    {"one's own bullet", true, false, false, 100, 75, nullptr, 0, 0},
    {"one's own bullet, back off the wall", true, true, false, 25, 0, "Player 2 was destroyed by its own bullet", 0, 1},
};

TEST(Combat, ABulletThatHitsATankCostsItHealthAndIsGone) {
  for (const HitCase& c : hit_cases) {
    SCOPED_TRACE(c.what);
    Duel d;
    ServerFeed& feed = d.feed;
    const Entity tank = tank_of(feed, d.victim);
    d.health().value = c.health_before;
    if (c.shielded) feed.world().insert(tank, SpawnProtection{});
    const uint16_t by = c.own ? d.number(d.victim) : d.number(d.shooter);
    if (c.off_the_wall) fire(feed, victim_at + glm::vec2(0.0f, -90.0f), down, by);
    else fire(feed, victim_at + glm::vec2(0.0f, -160.0f), up, by);
    ASSERT_GT(until_no_bullets(feed, 240), 0) << "the bullet never went";
    EXPECT_EQ(d.health().value, c.health_after);
    const bool destroyed = c.health_after == 0;
    EXPECT_EQ(feed.world().has<Destroyed>(tank), destroyed);
    EXPECT_EQ(feed.world().has<Collider>(tank), !destroyed);
    EXPECT_EQ(player_of(feed, d.shooter).kills, c.shooter_kills);
    EXPECT_EQ(player_of(feed, d.victim).deaths, c.victim_deaths);
    EXPECT_EQ(player_of(feed, d.victim).kills, 0u) << "one's own bullet is no kill";
    EXPECT_EQ(player_of(feed, d.shooter).deaths, 0u);
    const size_t told = std::count_if(feed.lines.begin(), feed.lines.end(),
                                      [](const std::string& l) { return l.find("destroyed") != std::string::npos; });
    EXPECT_EQ(told, c.line ? 1u : 0u) << testing::PrintToString(feed.lines);
    if (c.line) {
      EXPECT_EQ(lines_with(feed, c.line), 1u) << testing::PrintToString(feed.lines);
    }
    // Told to the players of the game, each once; the plain one hears nothing of it.
    const std::vector<Kill> expected =
        destroyed ? std::vector<Kill>{Kill{uint8_t(by), uint8_t(d.number(d.victim))}} : std::vector<Kill>{};
    ticks(feed, 2);
    EXPECT_EQ(feed.peer(d.shooter).all<Kill>(), expected);
    EXPECT_EQ(feed.peer(d.victim).all<Kill>(), expected);
    EXPECT_TRUE(feed.peer(d.plain).all<Kill>().empty());
    EXPECT_EQ(held_field(feed, d.shooter, player_of(feed, d.victim).tank_net_id, "health"), float(c.health_after));
  }
}

// A bullet whose shooter left while it flew: a death for the victim, and no
// kill for the newcomer who has the shooter's number by then.
TEST(Combat, ABulletOfAPlayerWhoLeftScoresForNobody) {
  Duel d;
  ServerFeed& feed = d.feed;
  const uint8_t gone = uint8_t(d.number(d.shooter));
  d.health().value = bullet_damage;
  fire(feed, victim_at + glm::vec2(-400.0f, 0.0f), right, gone);
  feed.drop(d.shooter, TransportEvent::Kind::disconnect);
  feed.tick();
  const size_t newcomer = join_game(feed);
  ASSERT_EQ(player_of(feed, newcomer).number, gone) << "the number is the newcomer's";
  ASSERT_FALSE(bullets(feed).empty()) << "the bullet still flies";
  ASSERT_GT(until_no_bullets(feed, 120), 0);
  ticks(feed, 2);
  EXPECT_TRUE(feed.world().has<Destroyed>(tank_of(feed, d.victim)));
  EXPECT_EQ(player_of(feed, d.victim).deaths, 1u);
  EXPECT_EQ(player_of(feed, newcomer).kills, 0u);
  EXPECT_EQ(lines_with(feed, "Player 2 was destroyed by a player who left"), 1u) << testing::PrintToString(feed.lines);
  const std::vector<Kill> kill{Kill{0, uint8_t(d.number(d.victim))}};
  EXPECT_EQ(feed.peer(d.victim).all<Kill>(), kill);
  EXPECT_EQ(feed.peer(newcomer).all<Kill>(), kill);
}

// Destroyed: nothing hits the tank and it does nothing; three seconds later it
// is back at a free place with full health, protected for a second and a half.
TEST(Combat, ADestroyedTankComesBackAfterThreeSecondsProtected) {
  Duel d;
  ServerFeed& feed = d.feed;
  const Entity tank = tank_of(feed, d.victim);
  const uint32_t net_id = player_of(feed, d.victim).tank_net_id;
  d.health().value = bullet_damage;
  fire(feed, victim_at + glm::vec2(0.0f, -160.0f), up, d.number(d.shooter));
  int n = 0;
  while (!feed.world().has<Destroyed>(tank) && n++ < 60) feed.tick();
  ASSERT_TRUE(feed.world().has<Destroyed>(tank));
  int since = 0;
  auto tick = [&] {
    feed.send_inputs(d.victim, feed.server_tick() + 1, {InputFrame{127, 127, 0.0f, 0.0f, input_button_left}});
    feed.tick();
    ++since;
  };
  // Driving and firing with all it has: it stays where it was, and fires nothing.
  for (int i = 0; i < 30; ++i) tick();
  EXPECT_LT(glm::distance(place_of(feed, tank), victim_at), 2.0f);
  EXPECT_TRUE(bullets(feed).empty());
  EXPECT_EQ(held_field(feed, d.shooter, net_id, "health"), 0.0f);
  EXPECT_EQ(held_field(feed, d.shooter, net_id, "shielded"), 0.0f);
  // A bullet flies through where it stands.
  fire(feed, victim_at + glm::vec2(0.0f, -160.0f), up, d.number(d.shooter));
  for (int i = 0; i < 20; ++i) tick();
  const std::vector<Entity> through = bullets(feed);
  ASSERT_EQ(through.size(), 1u) << "the bullet stopped at the wreck";
  EXPECT_GT(place_of(feed, through[0]).y, victim_at.y + 60.0f);
  feed.world().despawn(through[0]);
  // Back after three seconds (to a tick or two), at a free place.
  while (feed.world().has<Destroyed>(tank) && since < 240) tick();
  EXPECT_GE(since, 178);
  EXPECT_LE(since, 184);
  EXPECT_EQ(d.health().value, max_health);
  EXPECT_TRUE(feed.world().has<Collider>(tank));
  EXPECT_TRUE(feed.world().has<SpawnProtection>(tank));
  const glm::vec2 at = place_of(feed, tank);
  EXPECT_TRUE(shared_arena_bounds().contains(at, 60.0f)) << at.x << ", " << at.y;
  for (size_t other : {d.shooter, d.plain}) EXPECT_GE(glm::distance(at, place_of(feed, tank_of(feed, other))), 160.0f);
  EXPECT_EQ(lines_with(feed, "Player 1 destroyed Player 2"), 1u);
  EXPECT_EQ(lines_with(feed, "Player 2 respawned"), 1u) << testing::PrintToString(feed.lines);
  ticks(feed, 2);
  EXPECT_EQ(held_field(feed, d.shooter, net_id, "health"), float(max_health));
  EXPECT_EQ(held_field(feed, d.shooter, net_id, "shielded"), 1.0f);
  // It drives again; the protection ends after a second and a half.
  const glm::vec2 back_at = place_of(feed, tank);
  for (int i = 0; i < 30; ++i) tick();
  EXPECT_GT(glm::distance(place_of(feed, tank), back_at), 20.0f);
  EXPECT_TRUE(feed.world().has<SpawnProtection>(tank));
  for (int i = 0; i < 64; ++i) tick();
  EXPECT_FALSE(feed.world().has<SpawnProtection>(tank));
  ticks(feed, 2);
  EXPECT_EQ(held_field(feed, d.shooter, net_id, "shielded"), 0.0f);
  EXPECT_EQ(feed.peer(d.shooter).undecoded, 0u);
  EXPECT_EQ(feed.peer(d.shooter).mismatched, 0u);
}

// Two bullets that meet are both gone, whoever fired them, and cost nobody
// health; the players' snapshots lose them too.
TEST(Combat, BulletsThatMeetDestroyEachOther) {
  struct Case {
    const char* what;
    bool same_player;
  } cases[] = {{"of two players", false}, {"of one player", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Duel d;
    ServerFeed& feed = d.feed;
    const uint16_t first = d.number(d.shooter), second = c.same_player ? first : d.number(d.victim);
    fire(feed, {1100.0f, 450.0f}, up, first);
    fire(feed, {1100.0f, 850.0f}, down, second);
    ticks(feed, 4);
    ASSERT_EQ(bullets(feed).size(), 2u) << "both flying";
    EXPECT_GT(until_no_bullets(feed, 60), 0) << "they passed or bounced";
    ticks(feed, 4);
    EXPECT_EQ(feed.peer(d.shooter).state.entities.size(), 3u) << "three tanks, no bullet";
    EXPECT_EQ(feed.peer(d.shooter).undecoded, 0u);
    EXPECT_EQ(player_of(feed, d.shooter).kills + player_of(feed, d.victim).kills, 0);
    feed.world().view<const Health>().each([](const Health& h) { EXPECT_EQ(h.value, max_health); });
  }
}

// The walls bounce bullets back in, on every side.
TEST(Combat, BulletsBounceOffTheWalls) {
  struct Case {
    const char* what;
    glm::vec2 from;
    float angle;
    glm::vec2 out;  // the way to the wall
  } cases[] = {
      {"right", {1200.0f, -300.0f}, right, {1, 0}},
      {"left", {-850.0f, -300.0f}, left, {-1, 0}},
      {"top", {1100.0f, 800.0f}, up, {0, 1}},
      {"bottom", {1000.0f, -1000.0f}, down, {0, -1}},
  };
  const ArenaBounds walls = shared_arena_bounds();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerFeed feed;
    fire(feed, c.from, c.angle, 1);
    float furthest = -1e9f;
    for (int i = 0; i < 60; ++i) {
      feed.tick();
      ASSERT_EQ(bullets(feed).size(), 1u);
      furthest = std::max(furthest, glm::dot(place_of(feed, bullets(feed)[0]), c.out));
    }
    const Entity b = bullets(feed)[0];
    EXPECT_LT(glm::dot(feed.world().component<Velocity>(b).linvel, c.out), 0.0f) << "coming back";
    EXPECT_TRUE(walls.contains(place_of(feed, b)));
    const float edge = glm::dot(c.out.x + c.out.y > 0 ? walls.max : walls.min, c.out);
    EXPECT_LE(furthest, edge - bullet_radius + 1.0f);
  }
}

// Full throttle for five seconds toward the top: the tank stops at the wall.
TEST(Combat, NobodyDrivesOutOfTheArena) {
  ServerFeed feed;
  const size_t i = join_game(feed);
  place(feed, tank_of(feed, i), {1100.0f, 600.0f});
  for (int t = 0; t < 300; ++t) {
    feed.send_inputs(i, feed.server_tick() + 1, {InputFrame{127, 0, 0.0f, 0.0f, 0}});
    feed.tick();
  }
  const glm::vec2 at = place_of(feed, tank_of(feed, i));
  EXPECT_TRUE(shared_arena_bounds().contains(at, 30.0f)) << at.x << ", " << at.y;
  EXPECT_GT(at.y, 800.0f) << "it drove up to the wall";
}

// The walls enclose every obstacle with room, and every new tank starts inside
// them, clear of the others, however many come.
TEST(Combat, EveryTankStartsInsideTheWallsClearOfTheOthers) {
  const ArenaBounds walls = shared_arena_bounds();
  for (const ArenaRect& r : arena_obstacles()) {
    EXPECT_TRUE(walls.contains(r.center - r.size * 0.5f, arena_wall_margin - 1.0f));
    EXPECT_TRUE(walls.contains(r.center + r.size * 0.5f, arena_wall_margin - 1.0f));
  }
  ServerFeed feed;
  std::vector<glm::vec2> at;
  for (size_t n = 0; n < arena_capacity; ++n) {
    const size_t i = feed.join();
    at.push_back(place_of(feed, tank_of(feed, i)));
  }
  for (size_t a = 0; a < at.size(); ++a) {
    EXPECT_TRUE(walls.contains(at[a], 80.0f)) << a << ": " << at[a].x << ", " << at[a].y;
    for (size_t b = a + 1; b < at.size(); ++b) EXPECT_GE(glm::distance(at[a], at[b]), 160.0f) << a << ", " << b;
  }
}

}  // namespace
}  // namespace zk
