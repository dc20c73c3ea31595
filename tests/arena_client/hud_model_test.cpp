// The game's text and bars made from what the server told (ArenaGame), and a
// tank's condition read from snapshot fields a test registry declares as a
// game build does (health small_int(255), shielded small_int(1)).
#include "arena_hud/hud_model.h"
#include "arena_client/game_state.h"
#include "arena_client/tank_condition.h"
#include "arena_hud/hud.h"
#include "replication/quantize.h"
#include "replication/registry.h"
#include "support/arena/game_fields.h"
#include "tank/replication.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

namespace zk {
namespace {

using namespace std::chrono_literals;

// Times in these tests are offsets from this one instant, and the functions under test are handed
// the time to work with, so nothing waits and the clock's real reading does not matter.
const Instant t0 = Clock::now();

// A game as a client finds it on joining: the rules, then each player told as already present.
// Being present fills the roster but makes no roster line, so the tests start with no news.
ArenaGame game_with(std::initializer_list<std::pair<uint8_t, const char*>> players) {
  ArenaGame g;
  g.on(GameRules{100, 25, 3000, 1500, -1000.0f, -1000.0f, 1000.0f, 1000.0f, 7});
  for (const auto& [n, name] : players) g.on(PlayerInfo{n, PlayerInfo::Event::present, name}, t0);
  return g;
}

std::vector<std::string> texts(const std::vector<FeedLine>& lines) {
  std::vector<std::string> out;
  for (const FeedLine& l : lines) out.push_back(l.text);
  return out;
}

// The second argument of kill_feed is the own player's number. Player 2 has a part in the first
// two kills, as victim and then as both sides, so those lines are marked as theirs; player 3
// destroying player 1 is not.
TEST(KillFeed, NamesKillerAndVictimAndTellsAnOwnBulletApart) {
  ArenaGame g = game_with({{1, "Ann"}, {2, "Bob"}});
  g.on(Kill{1, 2}, t0);
  g.on(Kill{2, 2}, t0 + 1s);
  g.on(Kill{3, 1}, t0 + 2s);  // a killer the roster does not know yet
  EXPECT_EQ(texts(kill_feed(g, 1, t0 + 2s)),
            (std::vector<std::string>{"Ann destroyed Bob", "Bob was destroyed by their own bullet",
                                      "Player 3 destroyed Ann"}));
  const auto feed = kill_feed(g, 2, t0 + 2s);
  EXPECT_TRUE(feed[0].yours);
  EXPECT_TRUE(feed[1].yours);
  EXPECT_FALSE(feed[2].yours);
}

TEST(KillFeed, KeepsTheLastFiveForSixSeconds) {
  ArenaGame g = game_with({{1, "Ann"}, {2, "Bob"}});
  // Killer and victim swap each second: an even i gives 1 destroying 2, an odd i gives 2
  // destroying 1, so kill 3 reads "Bob destroyed Ann". At 8 s the five kept are 5 to 1 seconds
  // old; at 12.5 s kill 7 is 5.5 s old and kill 6 already 6.5 s.
  for (int i = 0; i < 8; ++i) g.on(Kill{uint8_t(1 + i % 2), uint8_t(2 - i % 2)}, t0 + std::chrono::seconds(i));
  const auto at_8 = kill_feed(g, 0, t0 + 8s);
  ASSERT_EQ(at_8.size(), kill_feed_length) << "kills 3..7 of 0..7";
  EXPECT_EQ(at_8.front().text, "Bob destroyed Ann");  // kill 3
  EXPECT_LT(at_8.back().age, at_8.front().age) << "newest last, youngest";
  EXPECT_EQ(kill_feed(g, 0, t0 + 12500ms).size(), 1u) << "only kill 7 is younger than 6 s";
  EXPECT_TRUE(kill_feed(g, 0, t0 + 14s).empty());
}

TEST(RosterLines, SayWhoCameAndWentButNotWhoWasThere) {
  ArenaGame g = game_with({{1, "Ann"}});
  g.on(PlayerInfo{1, PlayerInfo::Event::joined, "Ann"}, t0 + 1s);  // the own join: not news
  g.on(PlayerInfo{2, PlayerInfo::Event::joined, "Bob"}, t0 + 1s);
  g.on(PlayerInfo{3, PlayerInfo::Event::joined, "Cy"}, t0 + 1s);
  g.on(PlayerInfo{2, PlayerInfo::Event::lost, "Bob"}, t0 + 2s);
  g.on(PlayerInfo{2, PlayerInfo::Event::back, "Bob"}, t0 + 3s);
  g.on(PlayerInfo{3, PlayerInfo::Event::left, "Cy"}, t0 + 3s);
  // Such a name is not shown even in part: the line falls back to the player's number, as it does
  // for a player the roster does not know.
  g.on(PlayerInfo{4, PlayerInfo::Event::joined, "\x1b[31mEve\xe2\x80\xae"}, t0 + 3s);  // a hostile name: cleaned
  EXPECT_EQ(texts(roster_lines(g, 1, t0 + 3s)),
            (std::vector<std::string>{"Bob joined", "Cy joined", "Bob lost the connection", "Bob is back", "Cy left",
                                      "Player 4 joined"}));
  // Events at 1 s and 2 s are now 5.5 s and 4.5 s old and gone, those at 3 s are 3.5 s old and
  // stay. Roster lines go sooner than kills, which last six seconds.
  EXPECT_EQ(texts(roster_lines(g, 1, t0 + 6500ms)),
            (std::vector<std::string>{"Bob is back", "Cy left", "Player 4 joined"}));
  EXPECT_TRUE(roster_lines(g, 1, t0 + 8s).empty());
}

TEST(Scoreboard, MostKillsFirstThenFewestDeathsAndTheOwnRowMarked) {
  ArenaGame g = game_with({{1, "Ann"}, {2, "Bob"}, {3, "Cy"}, {4, "Dee"}});
  // Each entry is player number, kills, deaths and ping in milliseconds. Ann and Cy tie on 2
  // kills, so 1 death against 5 puts Cy ahead. Player 9's single kill outranks Dee, who has no
  // entry and counts as nought.
  g.on(Scores{0, 0, {{1, 2, 5, 40}, {2, 4, 1, 80}, {3, 2, 1, 35}, {9, 1, 0, 20}}}, t0);
  const auto rows = scoreboard(g, 3);
  ASSERT_EQ(rows.size(), 5u) << "the four present, and a scored number not (yet) in the roster";
  const char* order[] = {"Bob", "Cy", "Ann", "Player 9", "Dee"};
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].name, order[i]) << i;
  EXPECT_TRUE(rows[1].own);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const ScoreRow& r) { return r.own; }), 1);
  EXPECT_EQ(rows[0].kills, 4u);
  EXPECT_EQ(rows[2].deaths, 5u);
  EXPECT_EQ(rows[0].ping_ms, std::optional<uint32_t>(80));
  EXPECT_FALSE(rows[4].ping_ms) << "Dee has no score yet";
}

TEST(Scoreboard, BeforeAnyScoresListsTheRosterAtNought) {
  // Bob enters the roster first, yet Ann heads the board: between equal scores the order of
  // arrival does not decide.
  const auto rows = scoreboard(game_with({{2, "Bob"}, {1, "Ann"}}), 1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Ann");
  EXPECT_TRUE(rows[0].own);
  EXPECT_EQ(rows[1].kills + rows[1].deaths, 0u);
}

struct DestroyedCase {
  const char* name;
  std::optional<Kill> kill;
  std::chrono::milliseconds kill_after_down;  // the Kill may come before the snapshot shows it
  // How long after the tank went down the line is asked for. The seconds shown are the rules' 3000
  // ms less this, rounded up and held at 1 or more: 1200 ms leaves 1.8 s, shown as 2, and 4000 ms
  // still shows 1.
  std::chrono::milliseconds since_down;
  const char* expected;
};

TEST(DestroyedLine, NamesTheKillerAndCountsDownFromTheRespawnTime) {
  const DestroyedCase cases[] = {
      {"just down", Kill{2, 1}, 20ms, 0ms, "Destroyed by Bob \u2014 back in 3 s"},
      {"kill came first", Kill{2, 1}, -80ms, 1200ms, "Destroyed by Bob \u2014 back in 2 s"},
      {"own bullet", Kill{1, 1}, 0ms, 2500ms, "Destroyed by your own bullet \u2014 back in 1 s"},
      {"no kill heard", std::nullopt, 0ms, 100ms, "Destroyed \u2014 back in 3 s"},
      {"late respawn", Kill{2, 1}, 0ms, 4000ms, "Destroyed by Bob \u2014 back in 1 s"},
      {"another's kill", Kill{2, 3}, 0ms, 0ms, "Destroyed \u2014 back in 3 s"},
  };
  for (const DestroyedCase& c : cases) {
    ArenaGame g = game_with({{1, "Ann"}, {2, "Bob"}, {3, "Cy"}});
    const Instant down = t0 + 10s;
    // It lies 10 s before the tank went down. If any Kill of the own player counted, however old,
    // Bob would be named in the "no kill heard" and "another's kill" cases too; one 80 ms early
    // still has to count.
    g.on(Kill{2, 1}, t0);  // an old death of the own player: not this one
    if (c.kill) g.on(*c.kill, down + c.kill_after_down);
    EXPECT_EQ(destroyed_line(g, 1, down, down + c.since_down), c.expected) << c.name;
  }
}

TEST(HealthBar, FillsByHealthFromGreenToRed) {
  const GameRules rules{100, 25, 3000, 1500, 0, 0, 0, 0, 0};
  struct Case {
    uint8_t health;
    float share;
  };
  // The share is health over the rules' maximum of 100, held at 1: a health of 200 would otherwise
  // fill the bar twice over.
  for (const Case c : {Case{100, 1.0f}, Case{75, 0.75f}, Case{25, 0.25f}, Case{1, 0.01f}, Case{200, 1.0f}}) {
    const HealthBar bar = health_bar(TankCondition{c.health, false}, rules);
    EXPECT_FLOAT_EQ(bar.share, c.share) << int(c.health);
  }
  const HealthBar full = health_bar(TankCondition{100, false}, rules);
  const HealthBar low = health_bar(TankCondition{10, false}, rules);
  // The channels are compared with each other, so the exact shades can change without breaking
  // this.
  EXPECT_GT(full.color.g, full.color.r) << "green when whole";
  EXPECT_GT(low.color.r, low.color.g) << "red when low";
  EXPECT_FLOAT_EQ(health_bar(TankCondition{5, false}, GameRules{0, 0, 0, 0, 0, 0, 0, 0, 0}).share, 1.0f)
      << "a max of 0 from a server divides nothing by zero";
}

// The order of declaration matters: "player" takes index 0, so the two game fields that follow get
// 1 and 2, the places tank_state writes to. The getter and setter do nothing, because a condition
// is read from an EntityState and not from a World.
ReplicationRegistry game_registry(bool with_fields) {
  ReplicationRegistry r;
  const FieldGetter none = [](World&, Entity) { return 0.0f; };
  const FieldSetter ignore = [](World&, Entity, float) {};
  r.declare_kind(tank_body_kind).field("player", quantizers::small_int(255), none, ignore);
  if (with_fields) test::declare_game_fields(r);
  return r;
}

// Values go in already quantized; small_int keeps a whole number as it is, so 75 reads back as 75.
// With the plain registry field_count is 1, which leaves values 1 and 2 outside the entity's
// fields.
EntityState tank_state(const ReplicationRegistry& r, int health, int shielded) {
  EntityState e;
  e.net_id = 5;
  e.kind = r.kind_id(tank_body_kind);
  e.field_count = uint8_t(r.kind(e.kind)->fields.size());
  e.values[1] = health;
  e.values[2] = shielded;
  return e;
}

TEST(TankCondition, ReadFromTheTwoFieldsAndNothingWithoutThem) {
  const ReplicationRegistry game = game_registry(true);
  const ConditionFields fields(game);
  ASSERT_TRUE(fields.present());
  EXPECT_EQ(read_condition(fields, tank_state(game, 75, 1)), (TankCondition{75, true}));
  EXPECT_EQ(read_condition(fields, tank_state(game, 0, 0)), (TankCondition{0, false}));
  // Health 0 is a condition that was read, and must stay distinct from the empty result that means
  // there was nothing to read.
  EXPECT_TRUE(read_condition(fields, tank_state(game, 0, 0))->destroyed());
  EntityState other = tank_state(game, 50, 0);
  other.kind = 9;
  EXPECT_FALSE(read_condition(fields, other)) << "not a tank body";

  const ReplicationRegistry plain = game_registry(false);
  const ConditionFields none(plain);
  EXPECT_FALSE(none.present());
  EXPECT_FALSE(read_condition(none, tank_state(plain, 0, 0))) << "no game: nothing read";
}

// The earlier condition is empty when a tank is first seen, so one already down then is no news.
// Reaching 0 gives destroyed in place of hit, and respawned needs a start from 0, so 50 to 100 is
// no change, nor is the shield ending.
TEST(TankCondition, ChangesBetweenSnapshots) {
  struct Case {
    const char* name;
    std::optional<TankCondition> before;
    TankCondition now;
    ConditionChange expected;
  };
  const Case cases[] = {
      {"first seen, even down", std::nullopt, {0, false}, ConditionChange::none},
      {"unchanged", TankCondition{100, false}, {100, false}, ConditionChange::none},
      {"hit", TankCondition{100, false}, {75, false}, ConditionChange::hit},
      {"the last hit", TankCondition{25, false}, {0, false}, ConditionChange::destroyed},
      {"stays down", TankCondition{0, false}, {0, false}, ConditionChange::none},
      {"respawned", TankCondition{0, false}, {100, true}, ConditionChange::respawned},
      {"protection ends", TankCondition{100, true}, {100, false}, ConditionChange::none},
      {"healed", TankCondition{50, false}, {100, false}, ConditionChange::none},
  };
  for (const Case& c : cases) EXPECT_EQ(condition_change(c.before, c.now), c.expected) << c.name;
}

// Names sit where the camera shows the tank: the screen's middle for the
// camera's place, y down, scaled by the projection.
TEST(WorldToScreen, MapsThroughTheCamera) {
  const glm::vec2 size{1280.0f, 720.0f};
  // The projection spans as many world units as the screen has pixels, so one unit is one pixel: a
  // point 100 to the right of the camera lands at 640 + 100 = 740, one 100 above it at 360 - 100 =
  // 260.
  const glm::mat4 proj = glm::ortho(-640.0f, 640.0f, -360.0f, 360.0f);
  const glm::mat4 camera_at = glm::translate(glm::mat4(1.0f), glm::vec3(100.0f, 50.0f, 0.0f));
  // camera_at places the camera in the world; its inverse is what turns world positions into
  // positions relative to the camera.
  const glm::mat4 to_clip = proj * glm::inverse(camera_at);
  const glm::vec2 middle = world_to_screen(to_clip, size, {100.0f, 50.0f});
  EXPECT_NEAR(middle.x, 640.0f, 1e-3f);
  EXPECT_NEAR(middle.y, 360.0f, 1e-3f);
  const glm::vec2 above = world_to_screen(to_clip, size, {100.0f, 150.0f});
  EXPECT_NEAR(above.y, 260.0f, 1e-3f) << "up in the world is up on the screen";
  const glm::vec2 right = world_to_screen(to_clip, size, {200.0f, 50.0f});
  EXPECT_NEAR(right.x, 740.0f, 1e-3f);
}

}  // namespace
}  // namespace zk
