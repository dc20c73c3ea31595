// The arena over the network these games meet: 50 ms ± 10 ms each way, 5 %
// loss, 1 % duplication, 1 % reordering, from the seeded relay between the
// bots and the real zarnok-server.
#include "bots/bots.h"
#include "relay/relay.h"
#include "support/app/sanitized.h"
#include "support/process/child_process.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

using namespace std::chrono_literals;

using test::sanitized;

TEST(BadNetwork, SixteenBotsJoinWithinASecondAndStayForTwentySeconds) {
  if (sanitized) GTEST_SKIP() << "sixteen players for twenty seconds run in the plain pass";
  test::ChildProcess server({ZARNOK_SERVER_PATH, "127.0.0.1:0"});
  auto text = server.wait_for_rest("Listening on ", 10s);
  ASSERT_TRUE(text);
  RelaySettings settings;
  settings.server = SocketAddress::parse(*text).value();
  settings.up = LinkProfile::target();
  settings.down = LinkProfile::target();
  settings.seed = 2026;
  auto relay = Relay::start(settings);
  ASSERT_TRUE(relay) << relay.error().message;

  const auto reports = run_bots({(*relay)->listen_address(), 16, 20.0, 3});
  ASSERT_EQ(reports.size(), 16u);
  double longest_gap = 0;
  for (const BotReport& r : reports) {
    SCOPED_TRACE(to_string(r));
    EXPECT_TRUE(r.stayed);
    // A lost Connect, announcement or join is asked again after 250 ms: a
    // second is room for two losses in a row on top of the round trips.
    EXPECT_GE(r.join_ms, 0.0);
    EXPECT_LT(r.join_ms, 1000.0);
    EXPECT_GE(r.snapshots, 20u * 30u * 85u / 100u) << "30 a second, 5 % lost";
    // Every snapshot that came decoded against a state the bot held, to
    // exactly the state the server recorded for it (the digest).
    EXPECT_EQ(r.undecoded, 0u);
    EXPECT_EQ(r.mismatched, 0u);
    longest_gap = std::max(longest_gap, r.longest_gap_ms);
  }
  // Three snapshots lost in a row (p = 1.25e-4 each time) would make 133 ms;
  // more than that points at the server, not the network.
  EXPECT_LT(longest_gap, 300.0);
  const RelayStats stats = (*relay)->stats();
  EXPECT_GT(stats.down.dropped, 0u) << to_string(stats);
  EXPECT_GT(stats.up.reordered + stats.down.reordered, 0u) << to_string(stats);
}

}  // namespace
}  // namespace zk
