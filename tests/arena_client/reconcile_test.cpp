// The own tank's reconcile as functions of its history, the controls sent and
// the server's word: a server that agrees with what was driven here changes
// nothing, one that differs moves the tank to where the server will have it.
#include "arena_client/reconcile.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <map>

namespace zk {
namespace {

constexpr double tick = 1.0 / 60.0;

// The drive here: the controls sent for input tick k drive the tank from k to
// k + 1, after which its pose is recorded for k + 1 (as the client records
// after each frame). Throttle from tick 5, a left turn from 15 to 30.
struct DriveHere {
  std::map<uint32_t, TankControls> sent;
  std::map<uint32_t, TankPose> poses;  // by input tick
  TankHistory history;
  static constexpr uint32_t first = 1, last = 41;

  DriveHere() {
    TankReplay here;
    here.start(std::vector<TankPose>{TankPose{}});
    poses[first] = here.pose(0);
    history.record(first, poses[first]);
    for (uint32_t k = first; k < last; ++k) {
      sent[k] = TankControls{k >= 5 ? 1.0f : 0.0f, k >= 15 && k < 30 ? 1.0f : 0.0f};
      EXPECT_TRUE(here.step(std::vector<TankControls>{sent[k]}, float(tick)));
      poses[k + 1] = here.pose(0);
      history.record(k + 1, poses[k + 1]);
    }
  }
  SentControls lookup() const {
    return [this](uint32_t k) -> std::optional<TankControls> {
      auto it = sent.find(k);
      return it == sent.end() ? std::nullopt : std::optional<TankControls>(it->second);
    };
  }
};

// The server's state after its tick S is what was driven here through the
// input for S: replayed from it, the tank lands where it is, whatever the
// controls did around S (a replay a tick early or late would not).
class ReplayOfAnAgreeingServer : public testing::TestWithParam<uint32_t> {};

TEST_P(ReplayOfAnAgreeingServer, LandsWhereTheTankIs) {
  const uint32_t server_tick = GetParam();
  DriveHere drive;
  TankReplay replay;
  const ReplayScene scene{drive.poses.at(server_tick + 1), {}, {}, {}};
  const auto out = replay_own_tank(replay, drive.history, drive.lookup(), described_tick(server_tick), scene, tick);
  ASSERT_TRUE(out);
  const TankPose& here = drive.poses.at(DriveHere::last);
  EXPECT_LT(glm::distance(out->own.position, here.position), 0.05f);
  EXPECT_NEAR(out->own.rotation, here.rotation, 1e-3f);
  EXPECT_LT(glm::distance(out->own.velocity, here.velocity), 0.5f);
  const CorrectionVerdict v = judge_correction(here, out->own);
  EXPECT_EQ(v.shown, CorrectionVerdict::Shown::at_once) << "nothing to see";
}

// Ticks where the controls change: the throttle's start, the turn's start and end.
INSTANTIATE_TEST_SUITE_P(AroundControlChanges, ReplayOfAnAgreeingServer, testing::Values(4u, 5u, 14u, 15u, 29u));

TEST(ReplayOwnTank, AServerThatHadTheTankElsewhereMovesItAndRewritesTheRecordsFromThere) {
  DriveHere drive;
  TankReplay replay;
  const uint32_t server_tick = 20;
  TankPose server = drive.poses.at(server_tick + 1);
  server.position.x += 20.0f;
  const auto out = replay_own_tank(replay, drive.history, drive.lookup(), described_tick(server_tick),
                                   ReplayScene{server, {}, {}, {}}, tick);
  ASSERT_TRUE(out);
  const TankPose& here = drive.poses.at(DriveHere::last);
  EXPECT_GT(glm::distance(out->own.position, here.position), 10.0f);
  EXPECT_LT(glm::distance(drive.history.at(DriveHere::last)->position, out->own.position), 1e-3f)
      << "the newest record is where the replay ended";
  EXPECT_LT(glm::distance(drive.history.at(server_tick)->position, drive.poses.at(server_tick).position), 1e-3f)
      << "records before the server's word stay";
  EXPECT_EQ(judge_correction(here, out->own).shown, CorrectionVerdict::Shown::blended);
}

TEST(ReplayOwnTank, AnInputNoLongerHeldMeansNoReplayAndNothingChanged) {
  DriveHere drive;
  drive.sent.erase(30);
  TankReplay replay;
  TankPose server = drive.poses.at(21);
  server.position.x += 20.0f;
  EXPECT_FALSE(replay_own_tank(replay, drive.history, drive.lookup(), described_tick(20),
                               ReplayScene{server, {}, {}, {}}, tick));
  EXPECT_LT(glm::distance(drive.history.at(DriveHere::last)->position, drive.poses.at(DriveHere::last).position),
            1e-6f);
  TankHistory empty;
  EXPECT_FALSE(replay_own_tank(replay, empty, drive.lookup(), 21.0, ReplayScene{server, {}, {}, {}}, tick));
}

struct VerdictCase {
  const char* name;
  TankPose moved;
  CorrectionVerdict::Shown shown;
  bool counted;
};

class JudgeCorrection : public testing::TestWithParam<VerdictCase> {};

TEST_P(JudgeCorrection, TooLittleIsTakenAtOnceMoreIsBlendedAJumpSnapped) {
  const VerdictCase& c = GetParam();
  const TankPose before{{100.0f, 50.0f}, 0.3f, {}, 0.0f};
  TankPose after = before;
  after.position += c.moved.position;
  after.rotation += c.moved.rotation;
  const CorrectionVerdict v = judge_correction(before, after);
  EXPECT_EQ(v.shown, c.shown);
  EXPECT_EQ(v.counted, c.counted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JudgeCorrection,
    testing::Values(VerdictCase{"rounding", {{0.5f, 0.5f}, 0.0f, {}, 0.0f}, CorrectionVerdict::Shown::at_once, false},
                    VerdictCase{
                        "a_turn_only", {{0.0f, 0.0f}, 0.05f, {}, 0.0f}, CorrectionVerdict::Shown::blended, false},
                    VerdictCase{"ten_pixels", {{6.0f, 8.0f}, 0.0f, {}, 0.0f}, CorrectionVerdict::Shown::blended, true},
                    VerdictCase{"a_jump", {{0.0f, 200.0f}, 0.0f, {}, 0.0f}, CorrectionVerdict::Shown::snapped, true}),
    [](const testing::TestParamInfo<VerdictCase>& p) { return std::string(p.param.name); });

TEST(CarriedCorrection, IsNothingBelowTheThresholdsAndTheDifferenceAbove) {
  const TankPose predicted{{0.0f, 0.0f}, 0.0f, {}, 0.0f};
  EXPECT_FALSE(carried_correction(TankPose{{0.5f, 0.0f}, 0.005f, {}, 0.0f}, predicted));
  const auto c = carried_correction(TankPose{{4.0f, 0.0f}, 0.0f, {}, 0.0f}, predicted);
  ASSERT_TRUE(c);
  EXPECT_FLOAT_EQ(c->position.x, 4.0f);
}

struct ReachCase {
  const char* name;
  glm::vec2 at;
  bool players_own;
  bool reaches;
};

class BulletCanReach : public testing::TestWithParam<ReachCase> {};

// A bullet 1000 px/s, a replay of 0.1 s: it reaches what is within 100 px and
// the margin of a tank. The own tank at the origin, another at (2000, 0).
TEST_P(BulletCanReach, TheOwnTankOrForThePlayersOwnAnyTank) {
  const ReachCase& c = GetParam();
  const TankReplay::FlyingBullet b{c.at, {1000.0f, 0.0f}};
  const std::vector<TankPose> others{TankPose{{2000.0f, 0.0f}, 0.0f, {}, 0.0f}};
  EXPECT_EQ(bullet_can_reach(b, c.players_own, TankPose{}, others, 0.1f), c.reaches);
}

INSTANTIATE_TEST_SUITE_P(Table, BulletCanReach,
                         testing::Values(ReachCase{"near_the_own_tank", {-250.0f, 0.0f}, false, true},
                                         ReachCase{"beyond_its_reach", {-350.0f, 0.0f}, false, false},
                                         ReachCase{"anothers_near_another_tank", {1750.0f, 0.0f}, false, false},
                                         ReachCase{"own_near_another_tank", {1750.0f, 0.0f}, true, true},
                                         ReachCase{"own_far_from_all", {1000.0f, 900.0f}, true, false}),
                         [](const testing::TestParamInfo<ReachCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace zk
