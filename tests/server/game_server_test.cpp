// The game server as players meet it: zarnok-server as a child process on a
// free loopback port, and clients on real UDP sockets.
#include "bots/bots.h"
#include "messages/messages.h"
#include "networking/connect.h"
#include "server/server_process.h"
#include "server/udp_peer.h"
#include "support/app/sanitized.h"
#include "transport/transport.h"
#include "transport/udp_socket.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <thread>

namespace zk {
namespace {

using namespace std::chrono_literals;

using Server = test::ServerProcess;

using Peer = test::UdpPeer;

// Two peers connect; the announcement each got (none: a failure, and a token 0).
std::pair<Announce, Announce> connect_both(const Server& server, Peer& a, Peer& b) {
  a.send(server.address, encode_padded_connect());
  b.send(server.address, encode_padded_connect());
  a.pump(300ms);
  b.pump(300ms);
  const auto first = a.all<Announce>(), second = b.all<Announce>();
  EXPECT_FALSE(first.empty());
  EXPECT_FALSE(second.empty());
  return {first.empty() ? Announce{} : first[0], second.empty() ? Announce{} : second[0]};
}

// A client that knows only Connect and Heartbeat sends a bare Connect, which
// earns three times its bytes: room for ConnectAck and SpawnEntity, not for the
// announcement, so it never reads a message it cannot decode; then only
// keep-alives come, for as long as it stays.
TEST(GameServer, AClientThatNeverJoinsGetsTheFixedReplyThenOnlyKeepAlives) {
  Server server;
  Peer plain;
  plain.send(server.address, encode(ClientMessage::Connect));
  plain.pump(300ms);  // the reply goes before its first heartbeat, which would earn more
  plain.pump(10s, server.address);
  ASSERT_EQ(plain.received.size(), 2u) << "then keep-alives only (the transport's, which carry no message)";
  EXPECT_EQ(plain.received[0], ServerMessage(ConnectAck{}));
  EXPECT_EQ(plain.received[1], ServerMessage(SpawnEntity{EntityKind::Tank}));
  EXPECT_EQ(plain.undecodable, 0u);
  EXPECT_FALSE(plain.timed_out) << "heartbeats keep it connected";
  EXPECT_FALSE(server.printed("Player ", 0ms));
}

// What an address that never echoed its token gets back, counted on the wire
// (each datagram with its 28 bytes of IPv4 and UDP headers): at most three
// times what it sent, over everything. A bare unreliable Connect gets the
// first two messages; a Connect padded to a 1,200-byte datagram also the
// announcement. Raw datagrams, so that nothing answers or acknowledges.
TEST(GameServer, AnAddressThatHasNotJoinedGetsAtMostThreeTimesItsBytes) {
  constexpr size_t headers = 28;
  struct Case {
    const char* name;
    size_t datagram;
    std::vector<uint32_t> tags;  // of the messages that come back, in order
  } cases[] = {
      {"bare Connect", 9, {0, 1}},
      {"Connect padded to 1200 bytes", 1200, {0, 1, 2}},
  };
  Server server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    auto socket = UdpSocket::bind(SocketAddress::parse("127.0.0.1:0").value(), ec);
    ASSERT_TRUE(socket) << ec.message();
    std::vector<uint8_t> connect{0x54, 0x09, 0x00, 0x00, 0x00, 0, 0, 0, 0};
    connect.resize(c.datagram, 0);
    ASSERT_FALSE(socket->send_to(connect, server.address));
    // Long enough for the server's keep-alives and for it to forget the silent peer (2 s).
    size_t bytes_back = 0;
    std::vector<uint32_t> tags;
    std::vector<uint8_t> buf(2048);
    const Instant end = Clock::now() + 3s;
    while (Clock::now() < end) {
      Received r = socket->recv_from(buf);
      if (r.status != Received::Status::datagram) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      bytes_back += r.size + headers;
      // A reliable plain datagram: 13 bytes of headers, then the message's tag.
      if (r.size >= 17 && buf[2] == 0 && buf[3] == 1) tags.push_back(uint32_t(buf[13]) | uint32_t(buf[14]) << 8);
    }
    EXPECT_LE(bytes_back, 3 * (c.datagram + headers));
    EXPECT_EQ(tags, c.tags);
    if (c.datagram == 9) {
      EXPECT_EQ(bytes_back, 94u) << "ConnectAck (17) and SpawnEntity (21), with their headers";
    }
  }
}

// The token is the proof that the joiner reads what is sent to its address: a
// wrong token, or the right one from another address, joins nobody.
TEST(GameServer, AJoinCountsOnlyWithItsOwnTokenFromItsOwnAddress) {
  Server server;
  Peer victim, forger;
  const auto [victim_announce, forger_announce] = connect_both(server, victim, forger);
  ASSERT_NE(victim_announce.token, 0u);
  EXPECT_NE(victim_announce.token, forger_announce.token) << "each address has its own token";

  forger.send(server.address, encode(ClientPacket(Join{victim_announce.token, arena_protocol_version})));
  forger.send(server.address, encode(ClientPacket(Join{forger_announce.token ^ 1, arena_protocol_version})));
  forger.pump(500ms);
  EXPECT_TRUE(forger.all<Snapshot>().empty());
  EXPECT_TRUE(server.printed("Ignored a join from ", 2s));

  victim.send(server.address, encode(ClientPacket(Join{victim_announce.token, arena_protocol_version})));
  victim.pump(500ms);
  const auto snapshots = victim.all<Snapshot>();
  ASSERT_GE(snapshots.size(), 5u) << "30 a second once joined";
  EXPECT_EQ(snapshots.back().player, 1);
  EXPECT_TRUE(server.printed("Player 1 joined from ", 2s));
}

// A player who joined asking for the controls is told how the tanks near it
// are driven; one who joined as a client before them did gets the snapshots
// it always got, byte for byte.
TEST(GameServer, OnlyAPlayerWhoAskedIsToldHowTheTanksNearItAreDriven) {
  Server server;
  Peer asking, plain;
  const auto [a, b] = connect_both(server, asking, plain);
  ASSERT_TRUE(a.features & arena_feature_controls);
  asking.send(server.address, encode(ClientPacket(Join{a.token, arena_protocol_version, arena_feature_controls})));
  plain.send(server.address, encode(ClientPacket(Join{b.token, arena_protocol_version})));
  asking.pump(300ms);
  plain.pump(300ms);
  ASSERT_FALSE(plain.all<Snapshot>().empty());
  // The plain player drives; the server keeps its newest intent for the ticks after.
  const uint32_t tick = plain.all<Snapshot>().back().server_tick;
  plain.send(
      server.address,
      encode(ClientPacket(Inputs{0, tick + 20, std::vector<InputFrame>(16, InputFrame{127, -64, 0.0f, 0.0f, 0})})),
      Delivery::unreliable);
  plain.pump(100ms);  // sent as it polls
  asking.pump(400ms);

  const uint32_t plain_tank = plain.all<Snapshot>().back().your_tank;
  const uint32_t own_tank = asking.all<Snapshot>().back().your_tank;
  ASSERT_NE(plain_tank, 0u);
  bool told = false;
  for (const Snapshot& s : asking.all<Snapshot>())
    for (const TankControl& c : s.controls) {
      EXPECT_NE(c.tank, own_tank) << "its own tank is its own to know";
      told = told || (c.tank == plain_tank && c.throttle == 127 && c.steer == -64);
    }
  EXPECT_TRUE(told) << "the other tank's throttle and steer, as its player sent them";
  size_t snapshots = 0;
  for (size_t i = 0; i < plain.received.size(); ++i) {
    const auto* s = std::get_if<Snapshot>(&plain.received[i]);
    if (!s) continue;
    ++snapshots;
    EXPECT_TRUE(s->controls.empty());
    // Tag, five fields, the state's count and the state: nothing after it.
    EXPECT_EQ(plain.raw[i].size(), 4 + 4 + 4 + 1 + 4 + 4 + 2 + s->state.size());
  }
  EXPECT_GE(snapshots, 10u);
}

// Bots play for a while: each joins, gets snapshots at 30 a second, stays; the
// server says who joined and, once they fall silent, who left.
TEST(GameServer, BotsJoinPlayAndAreForgottenWhenTheyGo) {
  Server server;
  BotOptions options{server.address, 4, 3.0, 11};
  const auto reports = run_bots(options);
  ASSERT_EQ(reports.size(), 4u);
  std::set<int> players;
  for (const BotReport& r : reports) {
    SCOPED_TRACE(to_string(r));
    EXPECT_TRUE(r.stayed);
    EXPECT_GE(r.snapshots, 60u) << "3 s at 30 a second, with room for a slow start";
    EXPECT_LT(r.longest_gap_ms, 500.0);
    EXPECT_EQ(r.undecoded, 0u);
    EXPECT_EQ(r.mismatched, 0u) << "each decoded state is what the server recorded the bot holds";
    players.insert(r.player);
  }
  EXPECT_EQ(players.size(), 4u) << "every bot has its own player number";
  std::set<int> left;
  for (int i = 0; i < 4; ++i) {
    auto line =
        server.process.wait_for_line([](const std::string& l) { return l.find(" left (") != std::string::npos; }, 5s);
    ASSERT_TRUE(line) << "a bot's player was not forgotten";
    left.insert(std::stoi(line->substr(std::string("Player ").size())));
  }
  EXPECT_EQ(left, players);
}

// Thirty-two players holding the trigger past the bullets' 15 s life, when
// thirty-one of them once made the server abort (their bullets outnumbered
// what a client holds): the server stays up, every player keeps getting
// snapshots it reads as sent, and a newcomer is still answered at the end.
TEST(GameServer, ThirtyTwoPlayersHoldingTheTriggerKeepGettingSnapshots) {
  Server server;
  BotOptions options{server.address, 32, 18.0, 13};
  options.hold_trigger = true;
  const auto reports = run_bots(options);
  ASSERT_EQ(reports.size(), 32u);
  for (const BotReport& r : reports) {
    SCOPED_TRACE(to_string(r));
    EXPECT_TRUE(r.stayed);
    // 18 s at 30 a second is 540: a third of it, for a busy machine. Under
    // ThreadSanitizer the server's 32-player ticks run many times slower (about
    // 9 snapshots a second here): what counts there is that they keep coming.
    EXPECT_GE(r.snapshots, test::thread_sanitized ? 60u : 180u);
    EXPECT_LT(r.longest_gap_ms, 1500.0);
    EXPECT_EQ(r.mismatched, 0u) << "each decoded state is what the server recorded the bot holds";
    EXPECT_LE(r.undecoded, r.snapshots / 50);
  }
  Peer late;
  late.send(server.address, encode_padded_connect());
  late.pump(1s);
  EXPECT_FALSE(late.all<Announce>().empty()) << "the server still answers";
  for (const std::string& line : server.process.lines()) EXPECT_EQ(line.find("fatal"), std::string::npos) << line;
}

// Started with bots, the server has them before anyone comes: the first
// player who joins is the fourth, and plays beside them.
TEST(GameServer, StartedWithThreeBotsTheFirstPlayerIsTheFourth) {
  Server server({"--bots", "3"});
  for (int n = 1; n <= 3; ++n) EXPECT_TRUE(server.printed(fmt::format("Player {} joined as a bot: Bot {}", n, n), 5s));
  BotOptions options{server.address, 1, 1.5, 3};
  const auto reports = run_bots(options);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].stayed) << to_string(reports[0]);
  EXPECT_EQ(reports[0].player, 4);
  EXPECT_EQ(reports[0].mismatched, 0u);
}

using test::sanitized;

// The arena holds 64: the 65th player is told so, in words, not left waiting.
// Sixty-five players are the plain pass's; the sanitizers see the same code
// paths with the few players above.
TEST(GameServer, APlayerBeyondTheCapacityIsToldTheArenaIsFull) {
  if (sanitized) GTEST_SKIP() << "sixty-five players run in the plain pass";
  Server server;
  BotOptions options{server.address, size_t(64) + 1, 2.0, 5};
  const auto reports = run_bots(options);
  size_t stayed = 0, refused = 0;
  for (const BotReport& r : reports) {
    if (r.stayed) ++stayed;
    if (r.ended.find("The arena is full") != std::string::npos) ++refused;
  }
  EXPECT_EQ(stayed, size_t(64));
  EXPECT_EQ(refused, 1u);
  EXPECT_TRUE(server.printed("Refused 127.0.0.1:", 2s));
}

}  // namespace
}  // namespace zk
