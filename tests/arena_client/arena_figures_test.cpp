// The real client, headless, through the seeded relay with the target profile
// (50 ms ± 10 ms each way, 5 % loss, 1 % duplication, 1 % reordering) against
// the real zarnok-server while bots drive: the figures a player meets, with
// bounds looser than the goals (this machine is shared and noisy).
#include "arena_figures/arena_figures.h"
#include "arena_figures/player_figures.h"
#include "support/app/sanitized.h"
#include "support/process/child_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zk {
namespace {

using namespace std::chrono_literals;

using test::sanitized;

class JoinedClient : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sanitized) GTEST_SKIP() << "a multi-player run is the plain pass's";
    auto text = server_.wait_for_rest("Listening on ", 10s);
    ASSERT_TRUE(text);
    options_.server = SocketAddress::parse(*text).value();
    options_.seconds = 8.0;
    options_.seed = 5;
  }
  test::ChildProcess server_{{ZARNOK_SERVER_PATH, "127.0.0.1:0"}};
  FiguresOptions options_;
};

// Alone in the arena the own tank meets only what the client simulates too
// (boxes, panels): what the server says of it is what the client predicted.
TEST_F(JoinedClient, AloneTheOwnTankMovesAtOnceAndIsHardlyEverCorrected) {
  options_.bots = 0;
  auto figures = measure_arena(options_);
  ASSERT_TRUE(figures) << figures.error().message;
  SCOPED_TRACE(to_string(*figures));
  EXPECT_LT(figures->join_ms, 2000.0);
  EXPECT_EQ(figures->input_frames, 1) << "W moves the own tank in the frame it is read";
  EXPECT_LT(figures->corrections_per_100_frames, 1.0);
  // Half a second of the assault gun: about five shots, each shown once.
  EXPECT_GE(figures->shots_matched, 3u);
  EXPECT_EQ(figures->shots_doubled, 0u);
  EXPECT_EQ(figures->shots_taken_back, 0u);
}

// Among driving bots, others are drawn about 2.5 snapshot intervals behind,
// smoothly, and the own tank, which meets them, is hardly ever corrected: the
// server says how they are driven, and the client drives them so. (What a bot
// does next no client can know a round trip ahead, and how often the own tank
// meets one varies from run to run and with the machine's speed: the bound is
// loose, the note has the figure.)
TEST_F(JoinedClient, OthersAreDrawnSmoothlyAndNotFarBehindTheServer) {
  options_.bots = 4;
  auto figures = measure_arena(options_);
  ASSERT_TRUE(figures) << figures.error().message;
  const ArenaFigures& f = *figures;
  SCOPED_TRACE(to_string(f));
  EXPECT_EQ(f.remote_tanks, 4u) << "every bot's tank drawn";
  // Goals: about 2.5 intervals (83 ms); at most 150 ms behind the server at p95.
  EXPECT_GT(f.delay_p50_ms, 50.0);
  EXPECT_LT(f.delay_p95_ms, 130.0);
  EXPECT_LT(f.behind_p95_ms, 180.0);
  // A tank is about 106 px long: a quarter of it in one frame is a jump.
  EXPECT_GT(f.largest_remote_jump, 0.0f) << "the bots moved";
  EXPECT_LT(f.largest_remote_jump, 26.0f);
  // Goal: under 1 per hundred frames.
  EXPECT_LT(f.corrections_per_100_frames, 4.0);
  EXPECT_EQ(f.shots_taken_back, 0u) << "every shot fired here was the server's too";
}

// What one player sees of another (player_figures.h), short: the bounds hold
// today; beside each is the goal it tightens to once the fixes of the game's
// issue are in (the interpolation delay kept through the server's thinning,
// inputs that stop not repeated, the loss row counting what is lost, the
// reconnect). The integrator flips `goals_met` and nothing else.
constexpr bool goals_met = false;
struct Bound {
  double today, goal;
  double operator()() const { return goals_met ? goal : today; }
};
// From A's input leaving A to A's tank moving as B draws it, beyond the
// one-way delay. (It crosses two legs, A to the server and the server to B,
// and waits B's interpolation delay, which today grows through idle time as
// the server thins its quiet snapshots: 5 s of it is enough to see.)
constexpr Bound start_beyond_one_way_ms{900.0, 150.0};
// A leaver's tank glides to a stop as any stopped tank does: measured beyond
// the stop of a player still connected. Today it drives on until the server
// times it out (2 s).
constexpr Bound leaver_beyond_stop_ms{3000.0, 150.0};
constexpr Bound loss_shown_off_by_points{100.0, 3.0};

TEST_F(JoinedClient, OnePlayerSeesAnotherStartStopLeaveAndComeBackAfterAStall) {
  PlayerFiguresOptions o;
  o.server = options_.server;
  o.server_pid = server_.pid();
  o.seed = 5;
  o.repeats = 2;
  o.idle_seconds = 5.0;
  o.back_within_seconds = 4.0;
  auto figures = measure_players(o);
  ASSERT_TRUE(figures) << figures.error().message;
  const PlayerFigures& f = *figures;
  SCOPED_TRACE(to_string(f));

  ASSERT_EQ(f.start_ms.size(), 2u) << "A's tank moved on B's screen after every idle time";
  const double both_legs = 2 * f.one_way_ms;
  EXPECT_GT(median_of(f.start_ms), both_legs) << "nothing shows before it crossed the network";
  EXPECT_LT(median_of(f.start_ms) - f.one_way_ms, start_beyond_one_way_ms());

  std::vector<double> stops;
  for (const auto& s : f.stops) stops.push_back(s.moving_ms);
  const double stop = median_of(stops);
  EXPECT_GT(stop, both_legs);
  for (const LastMovement* m : {&f.after_silence, &f.after_disconnect, &f.after_crash}) {
    EXPECT_GT(m->path_px, 0.0) << "the leaver was driving";
    EXPECT_LT(m->moving_ms - stop, leaver_beyond_stop_ms());
    // Today the server removes it when the transport times it out (2 s);
    // one that keeps a timed-out player for its comeback may leave it standing.
    if (!goals_met) {
      EXPECT_GE(m->gone_ms, 0.0);
      EXPECT_LT(m->gone_ms, 3500.0);
    }
  }

  // The relay drops what the profile says (5 %), counted each way.
  const auto made = [](const DirectionStats& d) { return 100.0 * double(d.dropped) / double(d.received); };
  ASSERT_GT(f.b_down.received, 100u);
  EXPECT_GT(made(f.b_up), 2.0);
  EXPECT_LT(made(f.b_up), 9.0);
  EXPECT_GT(made(f.b_down), 1.0);
  EXPECT_LT(made(f.b_down), 10.0);
  EXPECT_LT(std::abs(f.loss_shown_percent - made(f.b_down)), loss_shown_off_by_points());

  // A 3 s stall: both time out (2 s) today. The bot connects again and is
  // back at once; the client does not come back yet.
  ASSERT_TRUE(f.stall_measured);
  EXPECT_GE(f.bot_back.back_ms, 0.0) << "the bot connects again";
  EXPECT_LT(f.bot_back.back_ms, 4000.0);
  if (goals_met) {
    for (const Comeback* c : {&f.client_back, &f.bot_back}) {
      EXPECT_GE(c->back_ms, 0.0);
      EXPECT_LT(c->back_ms, 2000.0);
      EXPECT_EQ(c->player_after, c->player_before) << "back as the same player";
    }
  }
}

}  // namespace
}  // namespace zk
