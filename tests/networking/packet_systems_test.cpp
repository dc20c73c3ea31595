// The packet systems in a headless app: the receiver's state changes and lines,
// debug_tick's lines, and the sender's destination choice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/log_capture.h"
#include "client_app.h"
#include "support/app/stdout_capture.h"
#include "support/net/transport_harness.h"

namespace zk {
namespace {
using test::ClientApp;
using test::hex;
using test::StdoutCapture;
using testing::ElementsAre;
using testing::IsEmpty;

// The expected lines below spell these addresses out as text, so a changed port must be changed
// there too.
const SocketAddress a = SocketAddress::loopback_v4(33333);
const SocketAddress b = SocketAddress::loopback_v4(40000);

// What the tests set and compare of a ConnectedServer. Both empty is idle, only connect is an
// attempt under way, only server is an established connection; both at once is possible too, and
// one sender case uses it.
struct State {
  std::optional<SocketAddress> server;
  std::optional<SocketAddress> connect;
};

// The connect address is set last, so the state ends with exactly s.connect whatever on_connect
// did to it; the sender case with both addresses depends on that. An empty s.server leaves the
// server as it is, so this expects a fresh ConnectedServer.
void set_state(ConnectedServer& c, const State& s) {
  if (s.server) c.on_connect(NetworkServer(*s.server));
  c.set_connect_address(s.connect);
}

const State idle{};
const State connecting_a{std::nullopt, a};
const State connected_a{a, std::nullopt};

// ---- receiver: connection events

struct ConnectionCase {
  const char* name;
  State before;
  TransportEvent event;
  State after;
  // Everything printed to stdout during the update, in order; empty means that nothing may be
  // printed.
  std::vector<std::string> lines;
  // The texts logged at warn level, kept apart from lines because they go through the log and not
  // to stdout.
  std::vector<std::string> warnings;
};

class ReceiverConnectionTest : public testing::TestWithParam<ConnectionCase> {};

// The event is queued before the captures open, and it takes effect only when update() runs the
// receiver, so the captures hold what that one frame wrote.
TEST_P(ReceiverConnectionTest, ChangesStateAndPrints) {
  const ConnectionCase& c = GetParam();
  ClientApp client;
  set_state(client.connection(), c.before);
  client.report(c.event);
  StdoutCapture out;
  log::Capture logged;
  client.update();

  const ConnectedServer& now = client.connection();
  // Presence is compared first, and the address only when both sides have one, so a missing server
  // fails the check instead of dereferencing an empty optional.
  EXPECT_EQ(now.server().has_value(), c.after.server.has_value());
  if (now.server() && c.after.server) {
    EXPECT_EQ(now.server()->addr(), *c.after.server);
  }
  EXPECT_EQ(now.connect_address(), c.after.connect);
  EXPECT_EQ(out.lines(), c.lines);
  EXPECT_EQ(logged.texts(log::Level::warn), c.warnings);
}

// A timeout prints its line whichever address it names, but only one that names the connect
// address also warns and clears it. With a server connected, a timeout leaves the state alone; it
// is the disconnect that ends the connection, as the next test shows.
INSTANTIATE_TEST_SUITE_P(
    Events, ReceiverConnectionTest,
    testing::Values(
        ConnectionCase{"connect_to_the_connect_address",
                       connecting_a,
                       TransportEvent::connect(a),
                       connected_a,
                       {"Connected to server @ Some(NetworkServer { addr: 127.0.0.1:33333 })"},
                       {}},
        // Only the address the player is connecting to can become the server.
        ConnectionCase{"connect_from_another_address", connecting_a, TransportEvent::connect(b), connecting_a, {}, {}},
        ConnectionCase{"connect_while_idle", idle, TransportEvent::connect(a), idle, {}, {}},
        ConnectionCase{
            "connect_of_another_address_while_connected", connected_a, TransportEvent::connect(b), connected_a, {}, {}},
        ConnectionCase{"timeout_of_the_connect_address",
                       connecting_a,
                       TransportEvent::timeout(a),
                       idle,
                       {"Socket timeout: 127.0.0.1:33333"},
                       {"Couldn't connect to server: 127.0.0.1:33333"}},
        ConnectionCase{"timeout_of_another_address",
                       connecting_a,
                       TransportEvent::timeout(b),
                       connecting_a,
                       {"Socket timeout: 127.0.0.1:40000"},
                       {}},
        ConnectionCase{"timeout_while_connected",
                       connected_a,
                       TransportEvent::timeout(a),
                       connected_a,
                       {"Socket timeout: 127.0.0.1:33333"},
                       {}},
        // A server the player left, or any other peer, ending changes nothing.
        ConnectionCase{"disconnect_while_idle", idle, TransportEvent::disconnect(a), idle, {}, {}},
        ConnectionCase{
            "disconnect_of_another_address", connected_a, TransportEvent::disconnect(b), connected_a, {}, {}},
        ConnectionCase{
            "disconnect_while_connecting", connecting_a, TransportEvent::disconnect(a), connecting_a, {}, {}},
        ConnectionCase{"ipv6_server_in_brackets",
                       {std::nullopt, *SocketAddress::parse("[::1]:33333")},
                       TransportEvent::connect(*SocketAddress::parse("[::1]:33333")),
                       {*SocketAddress::parse("[::1]:33333"), std::nullopt},
                       {"Connected to server @ Some(NetworkServer { addr: [::1]:33333 })"},
                       {}}),
    [](const testing::TestParamInfo<ConnectionCase>& param_info) { return std::string(param_info.param.name); });

// Both events are handled in one frame, in the order reported. The timeout only prints, since a is
// the server and not the connect address; the disconnect then clears the server, yet its line
// still names the server that was there.
TEST(ReceiverTest, TimeoutThenDisconnectOfTheServerPrintsBothAndGoesIdle) {
  ClientApp client;
  set_state(client.connection(), connected_a);
  client.report(TransportEvent::timeout(a));
  client.report(TransportEvent::disconnect(a));
  StdoutCapture out;
  client.update();
  EXPECT_FALSE(client.connection().server());
  EXPECT_THAT(out.lines(), ElementsAre("Socket timeout: 127.0.0.1:33333",
                                       "Disconnected from server @ Some(NetworkServer { addr: 127.0.0.1:33333 })"));
}

// ---- receiver: packets and debug_tick

struct PrintCase {
  const char* name;
  const char* payload;
  const char* line;
};

class DebugTickTest : public testing::TestWithParam<PrintCase> {};

// The packet passes through the receiver and debug_tick within one update, so the line appears in
// the same frame in which the packet is taken.
TEST_P(DebugTickTest, PrintsTheReceivedMessage) {
  ClientApp client;
  set_state(client.connection(), connected_a);
  client.deliver(a, hex(GetParam().payload));
  StdoutCapture out;
  client.update();
  EXPECT_THAT(out.lines(), ElementsAre(GetParam().line));
}

// In trailing_bytes a whole ConnectAck is followed by two more bytes, which are ignored. Too few
// bytes are an error instead: see AnUndecodablePayloadIsDroppedWithOneLogLine.
INSTANTIATE_TEST_SUITE_P(Payloads, DebugTickTest,
                         testing::Values(PrintCase{"connect_ack", "00 00 00 00", "Got ConnectAck"},
                                         PrintCase{"spawn_tank", "01 00 00 00 00 00 00 00", "Got SpawnEntity(Tank)"},
                                         PrintCase{"trailing_bytes", "00 00 00 00 ff ff", "Got ConnectAck"}),
                         [](const testing::TestParamInfo<PrintCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// The answers to one attempt are printed once each, however often they came:
// the announcements to Connects a stalled server answers all at once, the
// server's farewell (sent twice); snapshots and scores are not printed at all.
TEST(DebugTickOnce, PrintsEachAnswerOfOneAttemptOnce) {
  ClientApp client;
  set_state(client.connection(), connected_a);
  // Seven messages go in and three lines come out: each of the three pairs gives one line, and
  // Scores gives none.
  const ServerMessage messages[] = {
      ConnectAck{},
      ConnectAck{},
      Announce{arena_protocol_version, 0x17, 5},
      Announce{arena_protocol_version, 0x17, 5},
      Scores{600, 3, {}},
      Farewell{Farewell::Reason::server_closing, "bye"},
      Farewell{Farewell::Reason::server_closing, "bye"},
  };
  // All of them are queued before the single update, so the repeats are met within one run of the
  // app.
  for (const ServerMessage& m : messages) client.deliver(a, encode(m));
  StdoutCapture out;
  client.update();
  EXPECT_THAT(out.lines(), ElementsAre("Got ConnectAck", "Got Announce(v1, features 0x17)", "Got Farewell(\"bye\")"));
}

// The transport, not the player, ended it: counted, so that the arena client
// tells a lost connection from a Disconnect or a Cancel.
TEST(ReceiverTest, TheTransportsEndsAreCountedThePlayersAndOthersAreNot) {
  struct Case {
    const char* name;
    State before;
    TransportEvent event;
    uint64_t dropped;
  };
  const Case cases[] = {
      {"the attempt timed out", connecting_a, TransportEvent::timeout(a), 1},
      {"the server timed out", connected_a, TransportEvent::disconnect(a), 1},
      {"another peer timed out", connected_a, TransportEvent::disconnect(b), 0},
      {"another address's attempt", connecting_a, TransportEvent::timeout(b), 0},
  };
  // The events are applied directly, with no app around them, and each case has its own
  // ConnectedServer, so dropped() starts from zero and shows the effect of that one event.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectedServer connection;
    set_state(connection, c.before);
    StdoutCapture out;
    apply_connection_event(connection, c.event);
    out.finish();
    EXPECT_EQ(connection.dropped(), c.dropped);
  }
  // Leaving by on_disconnect() itself must not count. The same connected state ended by a
  // disconnect event counts one, so the counting belongs to the event path and not to the state
  // change.
  ConnectedServer connection;
  set_state(connection, connected_a);
  connection.on_disconnect();  // the window's Disconnect
  EXPECT_EQ(connection.dropped(), 0u);
}

// The reader remembers how far it has read, so a second call returns only what came since the
// first; the backlog test adds up its frames on that basis. Keep one reader per client and call
// this after each update. The packets are copied out, so the result does not depend on the event
// storage.
std::vector<ReceivedPacket<ServerMessage>> received_this_frame(ClientApp& client,
                                                               EventReader<ReceivedPacket<ServerMessage>>& reader) {
  std::vector<ReceivedPacket<ServerMessage>> out;
  for (const auto& p : reader.read(client.app.world())) out.push_back(p);
  return out;
}

// The event and the packet wait together when the frame starts. The event must be applied first,
// or the packet would be judged against a client with no server. The connected line must also
// appear once only, though an answer from this address could complete the connection by itself.
TEST(ReceiverTest, AConnectBeforeItsPacketsMakesThemComeFromTheConnectedServer) {
  ClientApp client;
  set_state(client.connection(), connecting_a);
  EventReader<ReceivedPacket<ServerMessage>> reader;
  client.report(TransportEvent::connect(a));
  client.deliver(a, hex("00 00 00 00"));
  StdoutCapture out;
  client.update();
  auto got = received_this_frame(client, reader);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].from_connected_server());
  EXPECT_THAT(out.lines(),
              ElementsAre("Connected to server @ Some(NetworkServer { addr: 127.0.0.1:33333 })", "Got ConnectAck"));
}

// A packet from an address other than the server's is not filtered out here. Whoever reads these
// events must ask from_connected_server() before acting on a message.
TEST(ReceiverTest, APacketFromAnotherAddressIsDeliveredWithThatSender) {
  ClientApp client;
  set_state(client.connection(), connected_a);
  EventReader<ReceivedPacket<ServerMessage>> reader;
  client.deliver(b, hex("01 00 00 00 00 00 00 00"));
  StdoutCapture out;
  client.update();
  auto got = received_this_frame(client, reader);
  ASSERT_EQ(got.size(), 1u);
  auto* other = std::get_if<ReceivedPacket<ServerMessage>::OtherAddress>(&got[0].sender);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->addr, b);
  EXPECT_EQ(got[0].message, ServerMessage(SpawnEntity{EntityKind::Tank}));
  EXPECT_THAT(out.lines(), ElementsAre("Got SpawnEntity(Tank)"));  // the sender is not printed
}

// One payload is the first half of one that decodes elsewhere in this file, and one has no bytes
// at all. Each gets a new client, because warnings about one source are limited in rate and a
// shared client could swallow the later ones.
TEST(ReceiverTest, AnUndecodablePayloadIsDroppedWithOneLogLine) {
  for (const char* bad : {"02 00 00 00", "01 00 00 00 01 00 00 00", "01 00 00 00", ""}) {
    SCOPED_TRACE(bad);
    ClientApp client;
    set_state(client.connection(), connected_a);
    EventReader<ReceivedPacket<ServerMessage>> reader;
    client.deliver(a, hex(bad));
    client.deliver(a, hex("00 00 00 00"));  // what follows still arrives
    StdoutCapture out;
    log::Capture logged;
    client.update();
    EXPECT_EQ(received_this_frame(client, reader).size(), 1u);
    EXPECT_THAT(out.lines(), ElementsAre("Got ConnectAck"));
    auto warnings = logged.texts(log::Level::warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], testing::HasSubstr("127.0.0.1:33333"));
    // Counts the lines of all levels, so a second line at info or error would fail here although
    // the warn count is right.
    EXPECT_EQ(logged.lines().size(), 1u);
  }
}

// After a Disconnect the transport's connection to that server lives on and
// reports no second connect: the server's answer to the new Connect is what
// completes it, before the answer itself is handled.
TEST(ReceiverTest, AnAnswerFromTheAddressBeingConnectedToCompletesTheConnection) {
  ClientApp client;
  set_state(client.connection(), connecting_a);
  EventReader<ReceivedPacket<ServerMessage>> reader;
  // Only the packet is queued, with no connect event, so nothing but the answer can bring about
  // the connection.
  client.deliver(a, hex("00 00 00 00"));
  StdoutCapture out;
  client.update();
  ASSERT_TRUE(client.connection().server());
  EXPECT_EQ(client.connection().server()->addr(), a);
  EXPECT_FALSE(client.connection().connect_address());
  EXPECT_THAT(out.lines(),
              ElementsAre("Connected to server @ Some(NetworkServer { addr: 127.0.0.1:33333 })", "Got ConnectAck"));
  // The packet arrived while there was no server, yet it is marked as coming from the connected
  // one: the sender has to be worked out after the connection is completed.
  auto got = received_this_frame(client, reader);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].from_connected_server());
}

// The counterpart of the test above: the same payload from b must neither make b the server nor
// end the attempt to reach a.
TEST(ReceiverTest, APacketFromAStrangerWhileConnectingConnectsNothing) {
  ClientApp client;
  set_state(client.connection(), connecting_a);
  client.deliver(b, hex("00 00 00 00"));
  client.update();
  EXPECT_FALSE(client.connection().server());
  EXPECT_EQ(client.connection().connect_address(), a);
}

TEST(ReceiverTest, AnIpv4ServerTypedInItsMappedFormConnectsAndPrintsAsIpv4) {
  ClientApp client;
  client.connection().set_connect_address(*SocketAddress::parse("[::ffff:127.0.0.1]:33333"));
  // Checked before any event arrives: the stored address must already be the plain IPv4 one. Were
  // it kept in mapped form, the connect event for a would not match it and would be ignored as
  // coming from another address.
  EXPECT_EQ(client.connection().connect_address(), a);
  client.report(TransportEvent::connect(a));
  StdoutCapture out;
  client.update();
  EXPECT_THAT(out.lines(), ElementsAre("Connected to server @ Some(NetworkServer { addr: 127.0.0.1:33333 })"));
}

// A backlog larger than a frame's budget is taken over several frames, in order.
TEST(ReceiverTest, ABacklogIsTakenAtMostABudgetPerFrameInOrder) {
  ClientApp client;
  set_state(client.connection(), connected_a);
  EventReader<ReceivedPacket<ServerMessage>> reader;
  // One and a half budgets, so one frame can never take it all; with a budget of 100, for
  // instance, this would be 150 packets and at least two frames.
  const size_t total = receiver_events_per_frame + receiver_events_per_frame / 2;
  // Even packets are ConnectAck and odd ones SpawnEntity, so the kind of each packet shows whether
  // it came at an even or odd place in the order.
  for (size_t i = 0; i < total; ++i) client.deliver(a, hex(i % 2 ? "01 00 00 00 00 00 00 00" : "00 00 00 00"));
  StdoutCapture out;
  size_t seen = 0;
  // The time budget may cut a frame short on a slow (sanitized) build: frames
  // go on until the backlog is gone, never over the event budget, in order.
  for (int frame = 0; frame < 1000 && seen < total; ++frame) {
    client.update();
    auto got = received_this_frame(client, reader);
    EXPECT_LE(got.size(), receiver_events_per_frame);
    // Even a frame cut short by time has to take something, or a slow machine would never work
    // through its backlog.
    if (frame == 0) {
      EXPECT_GT(got.size(), 0u);
    }
    // seen runs on across frames, so the even and odd check also covers the step from one frame to
    // the next.
    for (const auto& p : got) {
      EXPECT_EQ(std::holds_alternative<SpawnEntity>(p.message), seen % 2 == 1) << "packet " << seen;
      ++seen;
    }
  }
  // Fails if the loop gave up after 1000 frames with packets still waiting, or if packets were
  // lost.
  EXPECT_EQ(seen, total);
}

// A stream of undecodable packets from one address costs one line a second.
TEST(ReceiverTest, RepeatedUndecodablePacketsFromOneSourceLogOneLine) {
  ClientApp client;
  set_state(client.connection(), connected_a);
  for (int i = 0; i < 500; ++i) client.deliver(b, hex("09 00 00 00"));
  log::Capture logged;
  // Three updates, so the limit has to hold from one frame to the next and not only within one.
  client.update(3);
  EXPECT_EQ(logged.texts(log::Level::warn).size(), 1u);
}

// Assigning an empty Sender drops the one the client held, which closes the channel; the receiver
// must treat that as fatal, not as a quiet frame with no events. The client is built inside the
// statement, so it exists only in the child process.
TEST(ReceiverDeathTest, AClosedEventChannelIsAnInternalError) {
  EXPECT_DEATH(
      {
        ClientApp client;
        client.events = Sender<TransportEvent>();  // the socket thread's end is gone
        client.update();
      },
      "the socket thread is gone");
}

// ---- sender

struct DestinationCase {
  const char* name;
  State state;
  // Empty means that nothing may be sent and that the refusal is logged instead.
  std::optional<SocketAddress> destination;
};

class SenderDestinationTest : public testing::TestWithParam<DestinationCase> {};

TEST_P(SenderDestinationTest, PrefersTheServerThenTheConnectAddress) {
  const DestinationCase& c = GetParam();
  ClientApp client;
  set_state(client.connection(), c.state);
  client.queue(ClientMessage::Connect, Delivery::reliable);
  log::Capture logged;
  client.update();
  auto sent = client.sent();
  auto infos = logged.texts(log::Level::info);
  if (!c.destination) {
    EXPECT_THAT(sent, IsEmpty());
    EXPECT_THAT(infos, ElementsAre("Not connected to server. Cannot send message."));
    // There is no packet to look at in this case, and the checks below index sent[0].
    return;
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].destination, *c.destination);
  EXPECT_EQ(sent[0].payload, hex("00 00 00 00"));
  EXPECT_EQ(sent[0].delivery, Delivery::reliable);
  EXPECT_THAT(infos, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(States, SenderDestinationTest,
                         testing::Values(DestinationCase{"idle", idle, std::nullopt},
                                         DestinationCase{"connecting", connecting_a, a},
                                         DestinationCase{"connected", connected_a, a},
                                         // set_connect_address alone allows both; the server wins.
                                         DestinationCase{"server_and_connect_address", {a, b}, a}),
                         [](const testing::TestParamInfo<DestinationCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// The line about not being connected belongs to a queued packet. If the sender logged it without
// one, an idle client would write it in every frame.
TEST(SenderTest, AFrameWithNothingQueuedDoesNothingEvenWhenIdle) {
  ClientApp client;
  log::Capture logged;
  client.update(3);
  EXPECT_THAT(client.sent(), IsEmpty());
  EXPECT_THAT(logged.lines(), IsEmpty());
}

// The two packets differ in delivery as well as payload, so a sender that put reliable packets
// first would be caught.
TEST(SenderTest, PacketsOfOneFrameLeaveInTheOrderWritten) {
  ClientApp client;
  set_state(client.connection(), connected_a);
  client.queue(ClientMessage::Heartbeat, Delivery::unreliable);
  client.queue(ClientMessage::Connect, Delivery::reliable);
  client.update();
  auto sent = client.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].payload, hex("01 00 00 00"));
  EXPECT_EQ(sent[0].delivery, Delivery::unreliable);
  EXPECT_EQ(sent[1].payload, hex("00 00 00 00"));
  EXPECT_EQ(sent[1].delivery, Delivery::reliable);
}

TEST(SenderTest, AnUnsentPacketWaitsOneFrameForADestinationThenIsDropped) {
  struct Case {
    int idle_frames;  // frames run before a connect address appears
    size_t sent;
  };
  // With one idle frame the packet is refused once, is still there when the address appears, and
  // leaves in the second update. With two it is refused twice and then gone, so the third update
  // sends nothing.
  for (Case c : {Case{1, 1}, Case{2, 0}}) {
    SCOPED_TRACE(c.idle_frames);
    ClientApp client;
    client.queue(ClientMessage::Connect, Delivery::reliable);
    log::Capture logged;
    client.update(c.idle_frames);
    EXPECT_EQ(logged.count(log::Level::info), size_t(c.idle_frames));  // once per frame
    client.connection().set_connect_address(a);
    client.update();
    EXPECT_EQ(client.sent().size(), c.sent);
  }
}

// The client must be connected and have a packet queued: without a destination the sender stops at
// its log line, and without a packet it does nothing, so the closed channel would go unnoticed.
TEST(SenderDeathTest, AClosedPacketChannelIsAnInternalError) {
  EXPECT_DEATH(
      {
        ClientApp client;
        set_state(client.connection(), connected_a);
        client.outgoing = Receiver<OutgoingPacket>();  // the socket thread's end is gone
        client.queue(ClientMessage::Heartbeat, Delivery::unreliable);
        client.update();
      },
      "the socket thread is gone");
}

}  // namespace
}  // namespace zk
