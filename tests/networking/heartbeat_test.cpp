// The heartbeat in a headless app: every 0.5 s while connected, at most one per
// frame, never while idle or connecting, timer kept across connections.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client_app.h"
#include "support/net/transport_harness.h"

namespace zk {
namespace {
using test::ClientApp;
using test::hex;

const SocketAddress server = SocketAddress::loopback_v4(33333);

// The 1-based frames, out of `frames`, that handed a heartbeat to the socket thread.
std::vector<int> heartbeat_frames(ClientApp& client, int frames) {
  std::vector<int> out;
  for (int f = 1; f <= frames; ++f) {
    client.update();
    for (const OutgoingPacket& p : client.sent()) {
      EXPECT_EQ(p.payload, hex("01 00 00 00"));
      EXPECT_EQ(p.delivery, Delivery::unreliable);
      EXPECT_EQ(p.ordering, Ordering::none());
      EXPECT_EQ(p.destination, server);
      out.push_back(f);
    }
  }
  return out;
}

float timer_elapsed(ClientApp& client) { return client.app.world().resource<HeartbeatTimer>().timer.elapsed_secs(); }

TEST(HeartbeatTest, EveryThirtyFramesAtSixtyFramesPerSecond) {
  ClientApp client(true);
  client.connection().on_connect(NetworkServer(server));
  std::vector<int> expected;
  for (int f = 30; f <= 180; f += 30) expected.push_back(f);
  EXPECT_EQ(heartbeat_frames(client, 180), expected);
}

TEST(HeartbeatTest, ALongFrameSendsOneAndKeepsTheRemainder) {
  ClientApp client(true);
  client.connection().on_connect(NetworkServer(server));
  client.app.set_manual_delta(1.3);
  EXPECT_EQ(heartbeat_frames(client, 1).size(), 1u);
  EXPECT_NEAR(timer_elapsed(client), 0.3f, 1e-6f);
}

TEST(HeartbeatTest, NothingWhileIdleOrConnectingAndTheTimerStands) {
  struct Case {
    const char* name;
    std::optional<SocketAddress> connect_address;
  };
  for (Case c : {Case{"idle", std::nullopt}, Case{"connecting", server}}) {
    SCOPED_TRACE(c.name);
    ClientApp client(true);
    client.connection().set_connect_address(c.connect_address);
    EXPECT_THAT(heartbeat_frames(client, 120), testing::IsEmpty());
    EXPECT_EQ(timer_elapsed(client), 0.0f);
  }
}

TEST(HeartbeatTest, ANewConnectionContinuesTheTimer) {
  ClientApp client(true);
  client.connection().on_connect(NetworkServer(server));
  EXPECT_THAT(heartbeat_frames(client, 20), testing::IsEmpty());
  client.connection().on_disconnect();
  EXPECT_THAT(heartbeat_frames(client, 50), testing::IsEmpty());
  client.connection().on_connect(NetworkServer(server));
  // 20 frames were already on the timer: the first heartbeat comes 10 frames in.
  EXPECT_EQ(heartbeat_frames(client, 30), std::vector<int>{10});
}

}  // namespace
}  // namespace zk
