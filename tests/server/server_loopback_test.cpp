// The game server's app on a real socket on loopback, ticked by the test, with
// clients on real UDP sockets: what a player meets when its connection is
// lost and it comes back, and the bots it meets at once.
#include "engine/app.h"
#include "networking/connect.h"
#include "replication/registry.h"
#include "replication/snapshot_codec.h"
#include "server/roster.h"
#include "server/server_app.h"
#include "server/server_bots.h"
#include "server/udp_peer.h"
#include "tank/replication.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>

namespace zk {
namespace {

using namespace std::chrono_literals;
using test::UdpPeer;

class LoopbackServer {
 public:
  LoopbackServer(uint32_t features, size_t bots) {
    auto socket = start_server_socket(SocketAddress::parse("127.0.0.1:0").value(), &address);
    EXPECT_TRUE(socket);
    assemble_server(app_, std::move(socket).value(), ServerOutput{[this](const std::string& l) { lines.push_back(l); }},
                    features);
    if (bots > 0) app_.add_plugin(ServerBotsPlugin{bots, 3});
    app_.set_manual_delta(1.0 / server_tick_hz);
  }
  // Runs the server a tick at a time for `d` while the peers named poll;
  // `each` runs after every tick.
  void run(std::chrono::milliseconds d, std::initializer_list<UdpPeer*> peers, const std::function<void()>& each = {}) {
    const Instant end = Clock::now() + d;
    while (Clock::now() < end) {
      app_.update();
      if (each) each();
      for (UdpPeer* p : peers) p->pump(std::chrono::milliseconds(8), address);
    }
  }
  bool printed(const std::string& prefix) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  World& world() { return app_.world(); }
  SocketAddress address;
  std::vector<std::string> lines;

 private:
  App app_;
};

// Connect as our client does, then the join the test gives (its token filled in).
Announce connect_and_join(LoopbackServer& server, UdpPeer& peer, Join join) {
  peer.send(server.address, encode_padded_connect());
  server.run(300ms, {&peer});
  const auto announced = peer.all<Announce>();
  EXPECT_FALSE(announced.empty());
  if (announced.empty()) return {};
  join.token = announced[0].token;
  peer.send(server.address, encode(ClientPacket(join)));
  server.run(400ms, {&peer});
  return announced[0];
}

// A player's connection times out (its client stalls past 2 s); the server
// keeps it, and the client that comes back from a new address with its key
// gets its number, its tank and its score; the other player hears it was
// lost and is back.
TEST(ServerLoopback, APlayerWhoseConnectionTimedOutComesBackFromANewAddress) {
  LoopbackServer server(server_features | arena_feature_game, 0);
  UdpPeer watcher, stalled;
  const Join game_join{0, arena_protocol_version, arena_feature_game, 0, 0, "Ann"};
  connect_and_join(server, watcher, Join{0, arena_protocol_version, arena_feature_game, 0, 0, "Bo"});
  const Announce first = connect_and_join(server, stalled, game_join);
  const auto snapshots = stalled.all<Snapshot>();
  ASSERT_FALSE(snapshots.empty());
  const uint8_t number = snapshots.back().player;
  const uint32_t tank = snapshots.back().your_tank;
  Player* p = server.world().resource<Players>().by_number(number);
  ASSERT_NE(p, nullptr);
  p->kills = 4;
  p->deaths = 1;

  // The stalled client polls nothing: no acknowledgements, no heartbeats.
  for (int i = 0; i < 50 && !server.printed(fmt::format("Player {} lost its connection", number)); ++i)
    server.run(100ms, {&watcher});
  ASSERT_TRUE(server.printed(fmt::format("Player {} lost its connection", number)));
  EXPECT_NE(server.world().resource<Players>().by_number(number), nullptr) << "kept";

  UdpPeer back;
  Join resume = game_join;
  resume.resume = first.token;  // GameRules::resume: the token of its first join
  connect_and_join(server, back, resume);
  server.run(1500ms, {&back, &watcher});
  const auto again = back.all<Snapshot>();
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.back().player, number);
  EXPECT_EQ(again.back().your_tank, tank);
  EXPECT_TRUE(server.printed(fmt::format("Player {} came back from 127.0.0.1:", number)));
  const auto scores = back.all<Scores>();
  ASSERT_FALSE(scores.empty()) << "one a second";
  const auto own = std::find_if(scores.back().scores.begin(), scores.back().scores.end(),
                                [&](const Score& s) { return s.player == number; });
  ASSERT_NE(own, scores.back().scores.end());
  EXPECT_EQ(own->kills, 4u);
  EXPECT_EQ(own->deaths, 1u);
  const auto told = watcher.all<PlayerInfo>();
  std::vector<PlayerInfo::Event> events;
  for (const PlayerInfo& i : told)
    if (i.player == number) events.push_back(i.event);
  EXPECT_EQ(events, (std::vector<PlayerInfo::Event>{PlayerInfo::Event::joined, PlayerInfo::Event::lost,
                                                    PlayerInfo::Event::back}));
  for (const std::string& l : server.lines) EXPECT_EQ(l.find(std::to_string(first.token)), std::string::npos) << l;
}

// With three bots, a client that joins sees four tanks in its snapshots, and
// the bots' tanks move.
TEST(ServerLoopback, AJoinedClientSeesTheBotsTanksMove) {
  LoopbackServer server(server_features, 3);
  UdpPeer client;
  connect_and_join(server, client, Join{0, arena_protocol_version, 0, 0});
  server.run(2s, {&client});
  const ReplicationRegistry& registry = server.world().resource<ReplicationRegistry>();
  const uint16_t tank = registry.kind_id(tank_body_kind);
  SnapshotReceiver receiver(registry);
  std::map<uint32_t, std::pair<int32_t, int32_t>> first, last;
  uint32_t own = 0;
  for (const Snapshot& s : client.all<Snapshot>()) {
    own = s.your_tank;
    auto got = receiver.decode(s.state);
    if (!got || !got->newest) continue;
    std::map<uint32_t, std::pair<int32_t, int32_t>> now;
    for (const EntityState& e : got->state.entities)
      if (e.kind == tank) now[e.net_id] = {e.values[0], e.values[1]};
    if (first.empty()) first = now;
    last = now;
  }
  ASSERT_EQ(first.size(), 4u);
  ASSERT_EQ(last.size(), 4u);
  size_t moved = 0;
  for (const auto& [id, at] : last)
    if (id != own && first.count(id) && first.at(id) != at) ++moved;
  EXPECT_EQ(moved, 3u);
}

// A player whose inputs stop (its client crashed, or pressed Disconnect)
// while driving: the others are told its tank is undriven from the sixth tick
// after its last input on, not 2 s later when the transport times it out.
TEST(ServerLoopback, OthersSeeATankUndrivenSoonAfterItsInputsStop) {
  LoopbackServer server(server_features, 0);
  UdpPeer watcher, driver;
  connect_and_join(server, watcher, Join{0, arena_protocol_version, arena_feature_controls, 0});
  connect_and_join(server, driver, Join{0, arena_protocol_version, 0, 0});
  ASSERT_FALSE(driver.all<Snapshot>().empty());
  const uint32_t tank = driver.all<Snapshot>().back().your_tank;
  // Ahead of the server by two ticks, as a client's inputs are.
  uint32_t last_input = 0;
  server.run(500ms, {&watcher, &driver}, [&] {
    last_input = server.world().resource<ArenaTick>().tick + 2;
    driver.send(server.address,
                encode(ClientPacket(Inputs{0, last_input, std::vector<InputFrame>(16, InputFrame{127, 40, 0, 0, 0})})),
                Delivery::unreliable);
  });
  const size_t before = watcher.all<Snapshot>().size();
  server.run(500ms, {&watcher, &driver});
  const auto snapshots = watcher.all<Snapshot>();
  size_t shown_driven = 0;
  for (size_t i = 0; i < before; ++i)
    for (const TankControl& c : snapshots[i].controls) shown_driven += c.tank == tank && c.throttle == 127;
  ASSERT_GT(shown_driven, 5u) << "the watcher saw it driven first";
  std::optional<uint32_t> driven_until, stopped_at;
  for (size_t i = before; i < snapshots.size(); ++i)
    for (const TankControl& c : snapshots[i].controls) {
      if (c.tank != tank) continue;
      if (c.throttle != 0) driven_until = snapshots[i].server_tick;
      if (c.throttle == 0 && c.steer == 0 && !stopped_at) stopped_at = snapshots[i].server_tick;
    }
  ASSERT_TRUE(stopped_at) << "the driver's tank was never shown undriven";
  EXPECT_LE(*stopped_at, last_input + InputBuffer::max_held_ticks + 1 + ticks_per_snapshot);
  if (driven_until) {
    EXPECT_LE(*driven_until, last_input + InputBuffer::max_held_ticks);
  }
}

}  // namespace
}  // namespace zk
