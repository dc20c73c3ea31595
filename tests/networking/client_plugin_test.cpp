// What ClientPlugin and ClientHeartbeatPlugin install, the bind failure, the
// print path, and the real socket thread against a raw loopback peer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "client_app.h"
#include "networking/print.h"
#include "support/app/stdout_capture.h"
#include "support/net/transport_harness.h"

namespace zk {
namespace {
using namespace std::chrono_literals;
using test::hex;
using test::StdoutCapture;

TEST(ClientPluginTest, BuildInstallsEventsResourcesAndSystems) {
  test::ClientApp client(true);
  World& w = client.app.world();
  EXPECT_TRUE(w.has_resource<Events<NetworkPacket>>());
  EXPECT_TRUE(w.has_resource<Events<ReceivedPacket<ServerMessage>>>());
  EXPECT_EQ(w.resource<NetworkEnvironment>(), NetworkEnvironment::client());
  EXPECT_FALSE(w.resource<ConnectedServer>().server());
  EXPECT_FALSE(w.resource<ConnectedServer>().connect_address());
  EXPECT_FALSE(w.resource<PacketSender>().sender.is_disconnected());
  EXPECT_FALSE(w.resource<PacketReceiver>().receiver.is_disconnected());
  Schedule& s = client.app.schedule();
  EXPECT_TRUE(s.contains(Stage::pre_update, "client_receiver_system"));
  EXPECT_TRUE(s.contains(Stage::post_update, "client_sender_system"));
  EXPECT_TRUE(s.contains(Stage::update, "client_heartbeat"));
  const Timer& t = w.resource<HeartbeatTimer>().timer;
  EXPECT_EQ(t.mode(), TimerMode::repeating);
  EXPECT_EQ(t.duration_secs(), 0.5f);
  EXPECT_EQ(t.elapsed_ns(), 0);
}

TEST(ClientPluginTest, ABindFailureIsReportedWithTheSystemsError) {
  auto taken = test::bind_loopback();
  auto made = ClientPlugin<ServerMessage>::make_bound_to(taken->local_address());
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "cannot bind UDP socket to " + taken->local_address().to_string() + ": " +
                                      std::make_error_code(std::errc::address_in_use).message());
}

TEST(PrintTest, EachLineReachesAPipeAtOnce) {
  StdoutCapture out;
  print_line("first");
  println("Socket timeout: {}", SocketAddress::loopback_v4(9));
  // No flush here: the lines must already be in the pipe.
  EXPECT_THAT(out.lines(), testing::ElementsAre("first", "Socket timeout: 127.0.0.1:9"));
}

// The real plugin with its socket thread, opposite a raw UDP peer on loopback.
TEST(ClientPluginTest, TheSocketThreadSendsFromLoopbackAndReportsTheAnswer) {
  auto peer = test::bind_loopback();
  auto made = ClientPlugin<ServerMessage>::make();
  ASSERT_TRUE(made) << made.error().message;
  App app;
  app.add_plugin(MinimalPlugins{});
  app.add_plugin(std::move(made).value());
  app.add_system(Stage::update, "debug_tick", DebugTick{});
  // The sender wakes the socket thread, so a packet leaves when it is handed over.
  ASSERT_TRUE(app.world().resource<PacketSender>().waker);
  app.world().resource<ConnectedServer>().set_connect_address(peer->local_address());
  send_event(app.world(), NetworkPacket{encode(ClientMessage::Connect), {}, Delivery::reliable, Ordering::none()});
  StdoutCapture out;
  app.update();

  ASSERT_TRUE(test::wait_readable(peer->fd(), 2000ms));
  std::array<uint8_t, 64> buf{};
  Received r = peer->recv_from(buf);
  ASSERT_EQ(r.status, Received::Status::datagram);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + long(r.size)),
            hex("54 09 00 01 00 00 00 ff ff 00 00 00 00 00 00 00 00"));
  EXPECT_EQ(r.from.to_string().rfind("127.0.0.1:", 0), 0u);
  EXPECT_NE(r.from.port(), 0);

  // The peer answers with a reliable ConnectAck: connect, then the message.
  ASSERT_FALSE(peer->send_to(test::reliable(0, 0, 0, "00 00 00 00"), r.from));
  auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!app.world().resource<ConnectedServer>().server() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
    app.update();
  }
  app.update();  // debug_tick runs after the receiver within a frame; one more is harmless
  ASSERT_TRUE(app.world().resource<ConnectedServer>().server());
  EXPECT_EQ(app.world().resource<ConnectedServer>().server()->addr(), peer->local_address());
  EXPECT_THAT(out.lines(), testing::ElementsAre("Connected to server @ Some(NetworkServer { addr: " +
                                                    peer->local_address().to_string() + " })",
                                                "Got ConnectAck"));
}

TEST(WakerTest, AWakeEndsTheWaitAndDrainingClearsIt) {
  Waker waker;
  auto socket = test::bind_loopback();
  EXPECT_FALSE(test::wait_readable(waker.fd(), 0ms));
  waker.wake();
  waker.wake();
  EXPECT_TRUE(test::wait_readable(waker.fd(), 0ms));
  // Returns at once, drains, and says the socket has nothing to read.
  EXPECT_FALSE(wait_readable_or_woken(socket->fd(), waker, 1000ms));
  EXPECT_FALSE(test::wait_readable(waker.fd(), 0ms));
}

// The socket thread reads only when the wait says there may be something.
TEST(WakerTest, TheWaitSaysWhetherTheSocketHasADatagram) {
  Waker waker;
  auto socket = test::bind_loopback();
  auto peer = test::bind_loopback();
  EXPECT_FALSE(wait_readable_or_woken(socket->fd(), waker, 0ms));  // timed out, nothing came
  ASSERT_FALSE(peer->send_to(std::vector<uint8_t>{1}, socket->local_address()));
  waker.wake();
  EXPECT_TRUE(wait_readable_or_woken(socket->fd(), waker, 1000ms));  // woken, and a datagram waits
  EXPECT_FALSE(test::wait_readable(waker.fd(), 0ms));
}

}  // namespace
}  // namespace zk
