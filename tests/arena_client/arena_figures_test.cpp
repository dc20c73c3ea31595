// The real client, headless, through the seeded relay with the target profile
// (50 ms ± 10 ms each way, 5 % loss, 1 % duplication, 1 % reordering) against
// the real zarnok-server while bots drive: the figures a player meets, with
// bounds looser than the goals (this machine is shared and noisy).
#include "arena_figures/arena_figures.h"
#include "support/app/sanitized.h"
#include "support/process/child_process.h"

#include <gtest/gtest.h>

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
  // The sandbox (no game: nothing is destroyed, bullets bounce off tanks), so
  // that these figures are the prediction's and the drawing's alone; the
  // game's own figures are those of zarnok-arena-figures' other runs.
  test::ChildProcess server_{{ZARNOK_SERVER_PATH, "--features", "0x2f", "127.0.0.1:0"}};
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

}  // namespace
}  // namespace zk
