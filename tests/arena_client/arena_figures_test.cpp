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
  // The sandbox (no game: nothing is destroyed, bullets bounce off tanks) for
  // the figures of the prediction and the drawing alone; the game for those
  // of players who come and go.
  explicit JoinedClient(const char* features = "0x2f")
      : server_({ZARNOK_SERVER_PATH, "--features", features, "127.0.0.1:0"}) {}
  void SetUp() override {
    if (sanitized) GTEST_SKIP() << "a multi-player run is the plain pass's";
    auto text = server_.wait_for_rest("Listening on ", 10s);
    ASSERT_TRUE(text);
    options_.server = SocketAddress::parse(*text).value();
    options_.seconds = 8.0;
    options_.seed = 5;
  }
  test::ChildProcess server_;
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
  // Every shot fired here is the server's too; now and then (about one run in
  // four, with either form of inputs) one the server bounced off a bot, which
  // the client's shots fly through, is not recognised and taken back.
  EXPECT_LE(f.shots_taken_back, 1u) << "shots fired here that the server never fired";
}

// What one player sees of another (player_figures.h), short, through the
// relay's bad network. The goals are the tool's figures (150 ms for both of
// the first two); the bounds here leave room for a loaded machine:
// - from A's input leaving A to A's tank moving as B draws it, beyond the
//   one-way delay (it crosses two legs, A to the server and the server to B,
//   and waits B's interpolation delay; 5 s of idle time first, in which the
//   server thins its quiet snapshots);
// - a leaver's tank glides to a stop as any stopped tank does: beyond the stop
//   of a player still connected;
// - the loss shown within 3 points of the loss made.
constexpr double start_beyond_one_way_ms = 250.0;
constexpr double leaver_beyond_stop_ms = 300.0;
constexpr double loss_shown_off_by_points = 3.0;

class PlayersInTheGame : public JoinedClient {
 protected:
  PlayersInTheGame() : JoinedClient("0x3f") {}
};

TEST_F(PlayersInTheGame, OnePlayerSeesAnotherStartStopLeaveAndComeBackAfterAStall) {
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
  EXPECT_LT(median_of(f.start_ms) - f.one_way_ms, start_beyond_one_way_ms);

  std::vector<double> stops;
  for (const auto& s : f.stops) stops.push_back(s.moving_ms);
  const double stop = median_of(stops);
  EXPECT_GT(stop, both_legs);
  for (const LastMovement* m : {&f.after_silence, &f.after_disconnect, &f.after_crash}) {
    EXPECT_GT(m->path_px, 0.0) << "the leaver was driving";
    EXPECT_LT(m->moving_ms - stop, leaver_beyond_stop_ms);
    // The server keeps a timed-out player 30 s for its comeback: it stands.
    EXPECT_LT(m->gone_ms, 0.0) << "still drawn, standing, at the end";
  }

  // The relay drops what the profile says (5 %), counted each way.
  const auto made = [](const DirectionStats& d) { return 100.0 * double(d.dropped) / double(d.received); };
  ASSERT_GT(f.b_down.received, 100u);
  EXPECT_GT(made(f.b_up), 2.0);
  EXPECT_LT(made(f.b_up), 9.0);
  EXPECT_GT(made(f.b_down), 1.0);
  EXPECT_LT(made(f.b_down), 10.0);
  EXPECT_LT(std::abs(f.loss_shown_percent - made(f.b_down)), loss_shown_off_by_points);
  // Up, what is really lost is an input the server did without: each goes in
  // two datagrams, so about the square of the datagrams' loss (0.25 % at 5 %),
  // and those the jitter made late (a few points on a loaded machine); never
  // more than the datagrams lost and a few late.
  EXPECT_GE(f.loss_shown_up_percent, 0.0);
  EXPECT_LT(f.loss_shown_up_percent, made(f.b_up) + loss_shown_off_by_points);

  // A 3 s stall: both time out (2 s), connect again by themselves and play
  // on as the same players within 2 s of the server going on.
  ASSERT_TRUE(f.stall_measured);
  for (const Comeback* c : {&f.client_back, &f.bot_back}) {
    EXPECT_GE(c->back_ms, 0.0);
    EXPECT_LT(c->back_ms, 2000.0);
    EXPECT_EQ(c->player_after, c->player_before) << "back as the same player";
  }
}

}  // namespace
}  // namespace zk
