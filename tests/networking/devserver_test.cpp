// The client's transport against the real zarnok-plain-server (the server that knows only Connect and Heartbeat), a
// child process on a free loopback port: plainly, then through a lossy socket.
#include <gtest/gtest.h>

#include <thread>

#include "messages/messages.h"
#include "support/net/lossy_socket.h"
#include "support/net/transport_harness.h"
#include "support/process/child_process.h"

namespace zk {
namespace {
using namespace test;

// The client's side: a transport on the real clock, pumped like the socket thread.
struct Client {
  explicit Client(std::unique_ptr<DatagramSocket> socket) {
    TransportSettings s;
    s.idle_timeout = 2s;
    s.accept_unknown_peers = false;  // a client: it speaks first
    address = socket->local_address();
    auto h = make_transport(std::move(socket), s);
    transport = std::move(h.transport);
    packets = std::move(h.packets);
    events = std::move(h.events);
  }
  void send(ClientMessage m, Delivery d) { packets.send({server, encode(m), d, {}}); }
  // Polls every millisecond for `d`, collecting events as text.
  void pump(Clock::duration d) {
    auto end = Clock::now() + d;
    while (Clock::now() < end) {
      transport->poll(Clock::now());
      while (auto e = events.try_recv()) {
        const TransportEvent& ev = *e.value;
        if (ev.kind != TransportEvent::Kind::packet) {
          seen.push_back(describe(ev));
          continue;
        }
        auto m = decode_server_message(ev.packet.payload);
        seen.push_back(m ? to_string(*m.message) : "undecodable");
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  // Pumps until `what` has been seen `times` times, at most `limit`.
  void pump_until(const std::string& what, size_t times, Clock::duration limit) {
    auto end = Clock::now() + limit;
    while (count(what) < times && Clock::now() < end) pump(10ms);
  }
  size_t count(const std::string& what) const { return size_t(std::count(seen.begin(), seen.end(), what)); }

  SocketAddress address, server;
  std::unique_ptr<Transport> transport;
  Sender<OutgoingPacket> packets;
  Receiver<TransportEvent> events;
  std::vector<std::string> seen;
};

struct DevServer {
  DevServer() : process({ZARNOK_PLAIN_SERVER_PATH, "127.0.0.1:0"}) {
    if (auto listening = process.wait_for_rest("Listening on ", 5000ms)) address = SocketAddress::parse(*listening);
  }
  bool has_line(const std::string& text) {
    return process.wait_for_line([&](const std::string& l) { return l == text; }, 5000ms).has_value();
  }
  ChildProcess process;
  std::optional<SocketAddress> address;
};

TEST(DevServerTest, AnswersConnectKeepsTheClientAliveAndForgetsItWhenSilent) {
  DevServer server;
  ASSERT_TRUE(server.address) << "dev server did not start";
  Client client(bind_loopback());
  client.server = *server.address;

  client.send(ClientMessage::Connect, Delivery::reliable);
  client.pump_until("SpawnEntity(Tank)", 1, 5s);
  EXPECT_EQ(client.seen, (std::vector<std::string>{"connect", "ConnectAck", "SpawnEntity(Tank)"}));
  EXPECT_TRUE(server.has_line("Got Connect from " + client.address.to_string()));
  EXPECT_TRUE(server.has_line("Client connected: " + client.address.to_string()));

  // 3 s with a heartbeat every 0.5 s: the server's own keep-alive holds the client.
  for (int i = 0; i < 6; ++i) {
    client.send(ClientMessage::Heartbeat, Delivery::unreliable);
    client.pump(500ms);
  }
  EXPECT_EQ(client.count("timeout"), 0u);
  EXPECT_TRUE(server.has_line("Got Heartbeat from " + client.address.to_string()));

  // Silence from the client: the server forgets it, then the client times out.
  client.pump_until("disconnect", 1, 8s);
  EXPECT_TRUE(server.has_line("Forgot client " + client.address.to_string() + ": timed out"));
  ASSERT_GE(client.seen.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(client.seen.end() - 2, client.seen.end()),
            (std::vector<std::string>{"timeout", "disconnect"}));
}

TEST(DevServerTest, ConnectsThroughDropsDuplicatesAndReordering) {
  DevServer server;
  ASSERT_TRUE(server.address) << "dev server did not start";
  auto lossy = std::make_unique<LossySocket>(bind_loopback(), Faults{0.3, 0.3, 0.3}, 11);
  Client client(std::move(lossy));
  client.server = *server.address;
  // Like a user pressing Connect again until the server answers.
  for (int attempt = 0; attempt < 40 && client.count("ConnectAck") == 0; ++attempt) {
    client.send(ClientMessage::Connect, Delivery::reliable);
    client.pump(100ms);
  }
  EXPECT_GE(client.count("ConnectAck"), 1u);
  EXPECT_EQ(client.count("connect"), 1u);
  EXPECT_EQ(client.seen.front(), "connect");
  EXPECT_EQ(client.count("undecodable"), 0u);
  EXPECT_TRUE(server.has_line("Got Connect from " + client.address.to_string()));
}

}  // namespace
}  // namespace zk
