// The arena server's rules that players rely on, headless: its app fed through
// the socket thread's channels, a tick per update, what it sends read back.
#include "engine/app.h"
#include "engine/world.h"
#include "messages/messages.h"
#include "replication/snapshot_codec.h"
#include "server/server_app.h"
#include "tank/tank_physics.h"
#include "weapons/gun.h"
#include "weapons/turret.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

namespace zk {
namespace {

class Arena {
 public:
  Arena() {
    auto [packets_tx, packets_rx] = channel<OutgoingPacket>();
    auto [events_tx, events_rx] = channel<TransportEvent>();
    packets_ = std::move(packets_rx);
    events_ = std::move(events_tx);
    assemble_server(app, ServerSocket{std::move(packets_tx), std::move(events_rx), nullptr, 0},
                    ServerOutput{[this](const std::string& l) { lines.push_back(l); }});
    app.set_manual_delta(1.0 / server_tick_hz);
    tick();
  }

  static SocketAddress address(int i) { return SocketAddress::parse(fmt::format("10.1.0.{}:5000", i)).value(); }

  void deliver(const SocketAddress& from, std::vector<uint8_t> payload) {
    TransportEvent e;
    e.address = from;
    e.packet.source = from;
    e.packet.payload = std::move(payload);
    events_.send(std::move(e));
  }
  void event(TransportEvent e) { events_.send(std::move(e)); }

  // One tick; what it sent, by address.
  void tick() {
    app.update();
    while (auto next = packets_.try_recv()) {
      const OutgoingPacket& p = *next.value;
      auto m = decode_server_message(p.payload);
      if (!m) continue;
      if (const auto* a = std::get_if<Announce>(&*m.message)) tokens[p.destination] = a->token;
      if (const auto* a = std::get_if<Announce>(&*m.message)) layouts[p.destination] = a->layout;
      if (const auto* s = std::get_if<Snapshot>(&*m.message)) snapshots[p.destination].push_back(*s);
      if (const auto* f = std::get_if<Farewell>(&*m.message)) farewells[p.destination].push_back(*f);
    }
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) tick();
  }

  // Connect, then join with the token as given (the announced one by default).
  void connect(const SocketAddress& from) {
    deliver(from, encode(ClientMessage::Connect));
    tick();
  }
  void join(const SocketAddress& from, std::optional<uint64_t> token = std::nullopt) {
    join_as(from, Join{token.value_or(tokens[from]), arena_protocol_version});
  }
  void join_as(const SocketAddress& from, Join join) {
    deliver(from, encode(ClientPacket(join)));
    ticks(2);
  }
  size_t count_tanks() {
    size_t n = 0;
    app.world().view<const Tank>().each([&](Entity, const Tank&) { ++n; });
    return n;
  }

  App app;
  std::vector<std::string> lines;
  std::unordered_map<SocketAddress, uint64_t> tokens;
  std::unordered_map<SocketAddress, uint64_t> layouts;
  std::unordered_map<SocketAddress, std::vector<Snapshot>> snapshots;
  std::unordered_map<SocketAddress, std::vector<Farewell>> farewells;

 private:
  Sender<TransportEvent> events_;
  Receiver<OutgoingPacket> packets_;
};

// A token that differs from the one announced in any bit joins nobody; the
// announced one does.
TEST(ServerRules, AJoinMustEchoEveryBitOfItsToken) {
  for (int bit : {0, 1, 31, 32, 47, 63}) {
    SCOPED_TRACE(bit);
    Arena arena;
    const SocketAddress a = Arena::address(1);
    arena.connect(a);
    ASSERT_NE(arena.tokens[a], 0u);
    arena.join(a, arena.tokens[a] ^ (uint64_t(1) << bit));
    arena.ticks(4);
    EXPECT_TRUE(arena.snapshots[a].empty()) << "a guessed token joined";
    EXPECT_EQ(arena.count_tanks(), 0u);
    arena.join(a);
    arena.ticks(4);
    EXPECT_FALSE(arena.snapshots[a].empty());
    EXPECT_EQ(arena.count_tanks(), 1u);
  }
}

// A player who leaves, by timing out or disconnecting, takes its tank, turret
// and gun with it: nothing of it stays in the arena to be pushed or shot.
TEST(ServerRules, ALeavingPlayersTankLeavesTheArena) {
  for (auto kind : {TransportEvent::Kind::timeout, TransportEvent::Kind::disconnect}) {
    Arena arena;
    const SocketAddress stays = Arena::address(1), goes = Arena::address(2);
    for (const auto& a : {stays, goes}) {
      arena.connect(a);
      arena.join(a);
    }
    ASSERT_EQ(arena.count_tanks(), 2u);
    size_t turrets = 0, guns = 0;
    arena.app.world().view<const Turret>().each([&](Entity, const Turret&) { ++turrets; });
    arena.app.world().view<const ShootableGun>().each([&](Entity, const ShootableGun&) { ++guns; });
    ASSERT_EQ(turrets, 2u);
    ASSERT_EQ(guns, 2u);
    arena.event(kind == TransportEvent::Kind::timeout ? TransportEvent::timeout(goes)
                                                      : TransportEvent::disconnect(goes));
    arena.ticks(2);
    EXPECT_EQ(arena.count_tanks(), 1u);
    turrets = guns = 0;
    arena.app.world().view<const Turret>().each([&](Entity, const Turret&) { ++turrets; });
    arena.app.world().view<const ShootableGun>().each([&](Entity, const ShootableGun&) { ++guns; });
    EXPECT_EQ(turrets, 1u);
    EXPECT_EQ(guns, 1u);
    // The one who stays is told it is gone: the newest snapshot holds one tank.
    arena.snapshots[stays].clear();
    arena.ticks(4);
    ASSERT_FALSE(arena.snapshots[stays].empty());
    EXPECT_NE(arena.snapshots[stays].back().your_tank, 0u);
  }
}

// The baseline is the newest snapshot the player said it holds: an older
// acknowledgement arriving late (reordered, or forged) never moves it back.
TEST(ServerRules, AnOlderAcknowledgementNeverMovesTheBaselineBack) {
  Arena arena;
  const SocketAddress a = Arena::address(1);
  arena.connect(a);
  arena.join(a);
  uint32_t tick = 0;
  // Driving, so that every snapshot carries something and is sent.
  auto drive = [&](uint32_t acked) {
    const InputFrame frame{127, 60, 0.0f, 0.0f, 0};
    arena.deliver(a, encode(ClientPacket(Inputs{acked, ++tick, {frame}})));
    arena.tick();
  };
  for (int i = 0; i < 20; ++i) drive(0);
  ASSERT_GE(arena.snapshots[a].size(), 6u);
  // The sequence of a snapshot is its body's first word; back is its ninth byte.
  auto sequence_of = [](const Snapshot& s) {
    return uint32_t(s.state[0] | s.state[1] << 8 | s.state[2] << 16 | uint32_t(s.state[3]) << 24);
  };
  const uint32_t newest = sequence_of(arena.snapshots[a].back());
  const uint32_t older = newest - 4;
  drive(newest);
  drive(older);
  arena.snapshots[a].clear();
  for (int i = 0; i < 6; ++i) drive(older);
  ASSERT_FALSE(arena.snapshots[a].empty());
  for (const Snapshot& s : arena.snapshots[a]) {
    const uint8_t back = s.state[8];
    ASSERT_NE(back, 0) << "a full snapshot, though the player holds " << newest;
    EXPECT_EQ(sequence_of(s) - back, newest) << "the baseline moved back to an older acknowledgement";
  }
}

// A peer that echoed its token but reads the arena differently (another
// version, another build's layout) is told so in words and does not join;
// one that does not check the layout, as a client before the check, joins.
TEST(ServerRules, AJoinFromABuildThatReadsTheArenaOtherwiseIsRefusedInWords) {
  struct Case {
    const char* what;
    uint16_t version;
    uint32_t features;
    bool same_layout;
    bool joins;
  } cases[] = {
      {"same build, checking", arena_protocol_version, arena_feature_layout | arena_feature_controls, true, true},
      {"a client that does not check", arena_protocol_version, arena_feature_controls, false, true},
      {"another layout", arena_protocol_version, arena_feature_layout, false, false},
      {"another version", uint16_t(arena_protocol_version + 1), 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arena arena;
    const SocketAddress a = Arena::address(1);
    arena.connect(a);
    ASSERT_NE(arena.layouts[a], 0u) << "the announcement carries the layout";
    const uint64_t layout = c.same_layout ? arena.layouts[a] : arena.layouts[a] ^ 0x10;
    arena.join_as(a, Join{arena.tokens[a], c.version, c.features, layout});
    arena.ticks(4);
    EXPECT_EQ(!arena.snapshots[a].empty(), c.joins);
    EXPECT_EQ(arena.count_tanks(), c.joins ? 1u : 0u);
    if (c.joins) {
      EXPECT_TRUE(arena.farewells[a].empty());
      continue;
    }
    ASSERT_EQ(arena.farewells[a].size(), 1u);
    EXPECT_EQ(arena.farewells[a][0].reason, Farewell::Reason::not_joined);
    EXPECT_NE(arena.farewells[a][0].text.find("update the older one"), std::string::npos);
  }
}

// The log tells the game, not the traffic: no line per heartbeat, and a
// status line a period with the players, what a tick costs and what goes out.
TEST(ServerRules, TheLogHasAStatusLineAndNoLinePerHeartbeat) {
  Arena arena;
  arena.app.world().resource<StatusPeriod>().every = std::chrono::milliseconds(200);
  const SocketAddress a = Arena::address(1), b = Arena::address(2);
  arena.connect(a);
  arena.join(a);
  arena.connect(b);  // waits to join
  for (int i = 0; i < 30; ++i) {
    arena.deliver(a, encode(ClientMessage::Heartbeat));
    arena.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  size_t status = 0;
  for (const std::string& line : arena.lines) {
    EXPECT_EQ(line.find("Got Heartbeat"), std::string::npos) << line;
    if (line.rfind("Status: ", 0) != 0) continue;
    ++status;
    EXPECT_NE(line.find("1 players, 1 connecting"), std::string::npos) << line;
    EXPECT_NE(line.find(" ms mean"), std::string::npos) << line;
    EXPECT_NE(line.find(" kbit/s out"), std::string::npos) << line;
  }
  EXPECT_GE(status, 1u) << testing::PrintToString(arena.lines);
  EXPECT_LE(status, 3u) << "one a period, not one a tick";
}

}  // namespace
}  // namespace zk
