// The real client, headless, through the seeded relay with the target profile
// (50 ms ± 10 ms each way, 5 % loss, 1 % duplication, 1 % reordering) against
// the real zarnok-server while bots drive: the figures a player meets, with
// bounds looser than the goals (this machine is shared and noisy).
#include "arena_figures/arena_figures.h"
#include "support/process/child_process.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

TEST(ArenaFigures, AJoinedClientDrawsOthersSmoothlyAndItsOwnTankAtOnce) {
  if (sanitized) GTEST_SKIP() << "a multi-player run is the plain pass's";
  test::ChildProcess server({ZARNOK_SERVER_PATH, "127.0.0.1:0"});
  auto text = server.wait_for_rest("Listening on ", 10s);
  ASSERT_TRUE(text);
  FiguresOptions options;
  options.server = SocketAddress::parse(*text).value();
  options.bots = 4;
  options.seconds = 8.0;
  options.seed = 5;
  auto figures = measure_arena(options);
  ASSERT_TRUE(figures) << figures.error().message;
  const ArenaFigures& f = *figures;
  SCOPED_TRACE(to_string(f));
  EXPECT_LT(f.join_ms, 2000.0);
  EXPECT_EQ(f.remote_tanks, 4u) << "every bot's tank drawn";
  EXPECT_EQ(f.input_frames, 1) << "W moves the own tank in the frame it is read";
  // Goals: about 2.5 snapshot intervals (83 ms); 150 ms behind the server at p95.
  EXPECT_GT(f.delay_p50_ms, 50.0);
  EXPECT_LT(f.delay_p95_ms, 130.0);
  EXPECT_LT(f.behind_p95_ms, 200.0);
  // A tank is about 106 px long: a quarter of it in one frame is a jump.
  EXPECT_GT(f.largest_remote_jump, 0.0f) << "the bots moved";
  EXPECT_LT(f.largest_remote_jump, 26.0f);
}

}  // namespace
}  // namespace zk
