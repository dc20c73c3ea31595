// The figures the F3 overlay shows, end to end: the real client networking
// (socket thread, snapshots, NetworkStats) against zarnok-plain-server
// through a loopback relay that adds a known delay each way and drops a known
// share of the client's datagrams.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "networking/client_plugin.h"
#include "networking/network_stats.h"
#include "support/app/stdout_capture.h"
#include "support/headless/net_client.h"
#include "support/net/delay_relay.h"
#include "support/process/child_process.h"

namespace zk {
namespace {
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

TEST(OverlayFiguresTest, RoundTripAndLossMatchTheWayToTheRealDevServer) {
  constexpr auto delay = 50ms;  // each way
  constexpr double drop = 0.2;  // of the client's datagrams

  test::ChildProcess server({ZARNOK_PLAIN_SERVER_PATH, "127.0.0.1:0"});
  auto listening = server.wait_for_rest("Listening on ", 5000ms);
  ASSERT_TRUE(listening) << "dev server did not start";
  test::DelayRelay relay(*SocketAddress::parse(*listening), delay, drop, 7);
  ASSERT_TRUE(relay.ok());

  test::StdoutCapture out;  // the client's "Got ConnectAck" lines, a few hundred a second
  App app;
  app.add_plugin(MinimalPlugins{});  // real frame times
  auto added = test::add_client_networking(app);
  ASSERT_TRUE(added) << added.error().message;
  auto& connection = app.world().resource<ConnectedServer>();
  auto run_for = [&](SteadyClock::duration d, const std::function<void()>& each) {
    for (auto end = SteadyClock::now() + d; SteadyClock::now() < end; std::this_thread::sleep_for(16ms)) {
      app.update();
      each();
    }
  };
  auto send_connect = [&] {
    send_event(app.world(), NetworkPacket{encode(ClientMessage::Connect), {}, Delivery::reliable, Ordering::none()});
  };

  request_connect(app.world(), relay.client_side());
  run_for(3s, [] {});
  ASSERT_TRUE(connection.server()) << "no connection through the relay";

  // Reliable traffic the server answers at once (each Connect gets a
  // ConnectAck), two a frame for 12 s: the 10 s loss window fills.
  run_for(12s, [&] {
    send_connect();
    send_connect();
  });

  const auto& stats = app.world().resource<NetworkStats>();
  ASSERT_NE(stats.latest(), nullptr);
  RecordProperty("rtt_ms", std::to_string(stats.rtt_ms()));
  RecordProperty("loss_percent", std::to_string(stats.loss_percent()));
  std::fprintf(stderr, "overlay figures: RTT %.1f ms, loss %.1f %%, out %.0f/s, in %.0f/s\n", stats.rtt_ms(),
               stats.loss_percent(), stats.datagrams_out_per_second(), stats.datagrams_in_per_second());
  EXPECT_EQ(stats.server(), relay.client_side());
  // Two delays plus the two processes' handling.
  EXPECT_GT(stats.rtt_ms(), 2.0 * delay.count() - 5.0);
  EXPECT_LT(stats.rtt_ms(), 2.0 * delay.count() + 45.0);
  // A drop shows as a resend; those from the last 32 packets are not yet known.
  EXPECT_NEAR(stats.loss_percent(), 100.0 * drop, 7.0)
      << relay.dropped() << " dropped, " << relay.forwarded() << " forwarded";
  EXPECT_GT(stats.datagrams_out_per_second(), 100.0);
  EXPECT_GT(stats.datagrams_in_per_second(), 100.0);
  EXPECT_GT(stats.kilobytes_out_per_second(), 0.0);
}

}  // namespace
}  // namespace zk
