// The arena server's rules that players rely on, headless: its app fed through
// the socket thread's channels (server_feed.h), a tick per update.
#include "server/server_feed.h"
#include "tank/tank_physics.h"
#include "weapons/gun.h"
#include "weapons/turret.h"

#include <gtest/gtest.h>

#include <thread>

namespace zk {
namespace {

using test::ServerFeed;

template <typename C>
size_t count(ServerFeed& feed) {
  size_t n = 0;
  feed.world().view<const C>().each([&](Entity, const C&) { ++n; });
  return n;
}

void ticks(ServerFeed& feed, int n) {
  for (int i = 0; i < n; ++i) feed.tick();
}

// A token that differs from the one announced in any bit joins nobody; the
// announced one does.
TEST(ServerRules, AJoinMustEchoEveryBitOfItsToken) {
  for (int bit : {0, 1, 31, 32, 47, 63}) {
    SCOPED_TRACE(bit);
    ServerFeed feed;
    const size_t a = feed.connect();
    const uint64_t token = feed.peer(a).token;
    ASSERT_NE(token, 0u);
    feed.join_as(a, Join{token ^ (uint64_t(1) << bit), arena_protocol_version, 0, 0});
    ticks(feed, 4);
    EXPECT_EQ(feed.peer(a).snapshots, 0u) << "a guessed token joined";
    EXPECT_EQ(count<Tank>(feed), 0u);
    feed.join_as(a, Join{token, arena_protocol_version, 0, 0});
    ticks(feed, 4);
    EXPECT_GT(feed.peer(a).snapshots, 0u);
    EXPECT_EQ(count<Tank>(feed), 1u);
  }
}

// A player who leaves, by timing out or disconnecting, takes its tank, turret
// and gun with it: nothing of it stays in the arena to be pushed or shot.
TEST(ServerRules, ALeavingPlayersTankLeavesTheArena) {
  for (auto kind : {TransportEvent::Kind::timeout, TransportEvent::Kind::disconnect}) {
    ServerFeed feed;
    const size_t stays = feed.join(), goes = feed.join();
    feed.tick();
    ASSERT_EQ(count<Tank>(feed), 2u);
    ASSERT_EQ(count<Turret>(feed), 2u);
    ASSERT_EQ(count<ShootableGun>(feed), 2u);
    feed.drop(goes, kind);
    ticks(feed, 2);
    EXPECT_EQ(count<Tank>(feed), 1u);
    EXPECT_EQ(count<Turret>(feed), 1u);
    EXPECT_EQ(count<ShootableGun>(feed), 1u);
    // The one who stays plays on.
    const size_t before = feed.peer(stays).snapshots;
    ticks(feed, 4);
    EXPECT_GT(feed.peer(stays).snapshots, before);
    EXPECT_NE(feed.peer(stays).last.your_tank, 0u);
  }
}

// The baseline is the newest snapshot the player said it holds: an older
// acknowledgement arriving late (reordered, or forged) never moves it back.
TEST(ServerRules, AnOlderAcknowledgementNeverMovesTheBaselineBack) {
  ServerFeed feed;
  const size_t a = feed.join();
  uint32_t tick = 0;
  // The sequence of a snapshot is its body's first word; back is its ninth byte.
  auto sequence_of = [](const Snapshot& s) {
    return uint32_t(s.state[0] | s.state[1] << 8 | s.state[2] << 16 | uint32_t(s.state[3]) << 24);
  };
  // Driving, so that every snapshot carries something and is sent; the body
  // of a snapshot that came on this tick, if one did.
  auto drive = [&](uint32_t acked) -> const Snapshot* {
    const size_t before = feed.peer(a).snapshots;
    feed.send(a, encode(ClientPacket(Inputs{acked, ++tick, {InputFrame{127, 60, 0.0f, 0.0f, 0}}})));
    feed.tick();
    return feed.peer(a).snapshots > before ? &feed.peer(a).last : nullptr;
  };
  for (int i = 0; i < 20; ++i) drive(0);
  ASSERT_GE(feed.peer(a).snapshots, 6u);
  const uint32_t newest = sequence_of(feed.peer(a).last);
  const uint32_t older = newest - 4;
  drive(newest);
  drive(older);
  size_t checked = 0;
  for (int i = 0; i < 6; ++i) {
    const Snapshot* s = drive(older);
    if (!s) continue;
    ++checked;
    const uint8_t back = s->state[8];
    ASSERT_NE(back, 0) << "a full snapshot, though the player holds " << newest;
    EXPECT_EQ(sequence_of(*s) - back, newest) << "the baseline moved back to an older acknowledgement";
  }
  EXPECT_GT(checked, 0u);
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
    ServerFeed feed;
    const size_t a = feed.connect();
    const ServerFeed::Peer& peer = feed.peer(a);
    ASSERT_NE(peer.layout, 0u) << "the announcement carries the layout";
    const uint64_t layout = c.same_layout ? peer.layout : peer.layout ^ 0x10;
    feed.join_as(a, Join{peer.token, c.version, c.features, layout});
    ticks(feed, 4);
    EXPECT_EQ(peer.snapshots > 0, c.joins);
    EXPECT_EQ(count<Tank>(feed), c.joins ? 1u : 0u);
    if (c.joins) {
      EXPECT_TRUE(peer.farewells.empty());
      continue;
    }
    ASSERT_EQ(peer.farewells.size(), 1u);
    EXPECT_EQ(peer.farewells[0].reason, Farewell::Reason::not_joined);
    EXPECT_NE(peer.farewells[0].text.find("update the older one"), std::string::npos);
  }
}

// The log tells the game, not the traffic: no line per heartbeat, and a
// status line a period with the players, what a tick costs and what goes out.
TEST(ServerRules, TheLogHasAStatusLineAndNoLinePerHeartbeat) {
  ServerFeed feed;
  feed.world().resource<StatusPeriod>().every = std::chrono::milliseconds(200);
  const size_t a = feed.join();
  feed.connect();  // waits to join
  for (int i = 0; i < 30; ++i) {
    feed.send(a, encode(ClientMessage::Heartbeat));
    feed.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  size_t status = 0;
  for (const std::string& line : feed.lines) {
    EXPECT_EQ(line.find("Got Heartbeat"), std::string::npos) << line;
    if (line.rfind("Status: ", 0) != 0) continue;
    ++status;
    EXPECT_NE(line.find("1 players, 1 connecting"), std::string::npos) << line;
    EXPECT_NE(line.find(" ms mean"), std::string::npos) << line;
    EXPECT_NE(line.find(" kbit/s out"), std::string::npos) << line;
  }
  EXPECT_GE(status, 1u) << testing::PrintToString(feed.lines);
  EXPECT_LE(status, 3u) << "one a period, not one a tick";
}

}  // namespace
}  // namespace zk
