// A Connect nobody answers, through the real client plugin and its socket
// thread over real UDP: the server is a bound loopback socket that reads and
// never replies, so the datagram is really delivered and really ignored.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/log.h"
#include "base/log_capture.h"
#include "networking/client_plugin.h"
#include "networking/connect.h"
#include "support/app/stdout_capture.h"
#include "support/headless/net_client.h"
#include "support/net/transport_harness.h"

namespace zk {
namespace {
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

TEST(ClientUnansweredConnectTest, TimesOutWarnsAndReturnsToNotConnected) {
  auto silent = test::bind_loopback();
  ASSERT_TRUE(silent);
  const SocketAddress server = silent->local_address();

  App app;
  app.add_plugin(MinimalPlugins{});  // real frame times
  auto added = test::add_client_networking(app);
  ASSERT_TRUE(added) << added.error().message;
  ConnectedServer& connection = app.world().resource<ConnectedServer>();

  log::Capture log;
  test::StdoutCapture out;
  request_connect(app.world(), server);
  const auto pressed = SteadyClock::now();

  bool timed_out = false;
  std::vector<uint8_t> heard;
  while (!timed_out && SteadyClock::now() - pressed < 6s) {
    app.update();
    timed_out = out.wait_for_prefix("Socket timeout: ", 0ms);
    if (heard.empty() && test::wait_readable(silent->fd(), 0ms)) {
      std::array<uint8_t, 512> buf{};
      Received r = silent->recv_from(buf);
      if (r.status == Received::Status::datagram) heard.assign(buf.begin(), buf.begin() + long(r.size));
    }
    std::this_thread::sleep_for(16ms);
  }
  const double after = std::chrono::duration<double>(SteadyClock::now() - pressed).count();
  ASSERT_TRUE(timed_out) << "no timeout within 6 s";
  app.update();  // a frame after the timeout: the state has settled

  // The Connect really left: the first reliable packet of a fresh connection,
  // padded so that a server may send the whole reply to an address it does not know.
  std::vector<uint8_t> connect = test::hex("54 09 00 01 00 00 00 ff ff 00 00 00 00");
  connect.resize(13 + padded_connect_size, 0);
  EXPECT_EQ(heard, connect);
  // The client's idle timeout is 2 s; frames and the 1 ms poll add a little.
  EXPECT_GT(after, 1.9);
  EXPECT_LT(after, 5.0);
  EXPECT_THAT(out.lines(), testing::ElementsAre("Socket timeout: " + server.to_string()));
  EXPECT_THAT(log.texts(log::Level::warn), testing::Contains("Couldn't connect to server: " + server.to_string()));
  // Back to "Not connected!": neither connected nor connecting, and no heartbeat.
  EXPECT_FALSE(connection.server());
  EXPECT_FALSE(connection.connect_address());
  for (int i = 0; i < 36; ++i) {  // 0.6 s of frames: longer than a heartbeat period
    app.update();
    std::this_thread::sleep_for(16ms);
  }
  EXPECT_FALSE(test::wait_readable(silent->fd(), 0ms)) << "nothing more is sent while idle";
}

}  // namespace
}  // namespace zk
