// The joined client while players come and go: tanks appearing and vanishing
// between snapshots, several snapshots in one frame, the client's entity slots
// reused. A scripted server (real UDP on loopback) sends exactly the bursts
// that a real one, through a bad network, sends now and then; and the real
// server with bots that join, vanish and are timed out while others join.
#include "arena_client/run_with_server.h"
#include "bots/bots.h"
#include "engine/transform.h"
#include "messages/messages.h"
#include "networking/arena_stats.h"
#include "networking/connect.h"
#include "support/arena/scripted_arena_server.h"
#include "support/headless/headless_client.h"
#include "support/process/child_process.h"
#include "tank/replication.h"
#include "tank/tank_physics.h"
#include "transport/address.h"

#include "arena_client/arena_client.h"
#include "arena_client/remote_entities.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <map>
#include <thread>

namespace zk {
namespace {

using namespace std::chrono_literals;

using test::run_until;

size_t count_proxies(World& world) {
  size_t n = 0;
  world.view<const TankProxy>().each([&](Entity, const TankProxy&) { ++n; });
  return n;
}

// The client joined to the scripted server, its own tank net id 1.
struct Joined {
  test::ScriptedArenaServer server;
  test::HeadlessClient client;
  uint32_t tick = 100;

  Joined() {
    client.update();
    request_connect(client.world(), server.address());
    EXPECT_TRUE(run_until(
        client, server, [&] { return server.joined(); }, 5s))
        << "no Join came";
    send({});
    EXPECT_TRUE(run_until(
        client, server, [&] { return client.world().resource<ArenaStats>().joined; }, 5s));
  }

  // The own tank and `others` (net id -> place), told controls for each.
  void send(const std::vector<std::pair<uint32_t, glm::vec2>>& others) {
    SnapshotState state{++tick, {server.tank(1, {0.0f, 0.0f}, 1)}};
    test::ScriptedArenaServer::Header header{.last_input_tick = 0, .player = 1, .your_tank = 1, .controls = {}};
    for (const auto& [net, at] : others) {
      state.entities.push_back(server.tank(net, at, uint8_t(net % 60 + 2), {10.0f, 0.0f}));
      header.controls.push_back({net, 127, -64});
    }
    server.send_snapshot(state, header);
  }
  // Lets the datagrams reach the client's socket thread before its next frame.
  void land() {
    server.poll();
    std::this_thread::sleep_for(20ms);
  }
};

// Each case: rounds of snapshots, each round's snapshots sent before one frame
// of the client. A round is a list of snapshots; a snapshot, the others' net ids.
struct ChurnCase {
  const char* name;
  std::vector<std::vector<std::vector<uint32_t>>> rounds;
  size_t proxies_at_end;
};

class JoinedClientChurn : public testing::TestWithParam<ChurnCase> {};

TEST_P(JoinedClientChurn, StaysJoinedWithAStandInPerOtherTank) {
  Joined j;
  ASSERT_TRUE(j.client.world().resource<ArenaStats>().joined);
  for (const auto& round : GetParam().rounds) {
    for (const auto& snapshot : round) {
      std::vector<std::pair<uint32_t, glm::vec2>> others;
      for (uint32_t net : snapshot) others.emplace_back(net, glm::vec2(float(net) * 80.0f, 300.0f));
      j.send(others);
    }
    j.land();
    j.client.update();
  }
  j.land();
  j.client.update(2);
  World& world = j.client.world();
  EXPECT_TRUE(world.resource<ArenaStats>().joined);
  EXPECT_EQ(count_proxies(world), GetParam().proxies_at_end);
  // Each where the last snapshot put it, carried on, and driven as it said.
  world.view<const TankProxy, const TankControls>().each([](Entity, const TankProxy&, const TankControls& c) {
    EXPECT_FLOAT_EQ(c.throttle, control_unit(127));
    EXPECT_FLOAT_EQ(c.steer, control_unit(-64));
  });
}

INSTANTIATE_TEST_SUITE_P(Snapshots, JoinedClientChurn,
                         testing::Values(
                             // A tank first seen in a frame's first snapshot is told its controls in the second.
                             ChurnCase{"new_tank_twice_in_a_frame", {{{2}, {2}}}, 1},
                             ChurnCase{
                                 "three_new_tanks_three_times_in_a_frame", {{{2, 3, 4}, {2, 3, 4}, {2, 3, 4}}}, 3},
                             // Gone and back within a frame (a new player in the same slot).
                             ChurnCase{"gone_and_another_in_its_place", {{{2}}, {{}, {3}, {3}}}, 1},
                             // Players time out while others join, round after round: the client's
                             // entity slots of the stand-ins gone are handed to the new ones.
                             ChurnCase{"joining_while_others_time_out",
                                       {{{2, 3, 4, 5}, {2, 3, 4, 5}},
                                        {{4, 5, 6, 7}, {4, 5, 6, 7, 8}},
                                        {{6, 7, 8, 9, 10}, {9, 10, 11}, {9, 10, 11, 12}},
                                        {{12, 13}, {12, 13, 14}},
                                        {{14, 15}, {15, 16}}},
                                       2}),
                         [](const testing::TestParamInfo<ChurnCase>& p) { return std::string(p.param.name); });

// A destroyed tank (health 0) has no collider on the server, and no stand-in
// here: the own tank would bump into what is not there. Back, it has one
// again, where it came back; drawn, it is all along.
TEST(JoinedClientStandIns, ADestroyedTankHasNoneUntilItIsBack) {
  Joined j;
  ASSERT_TRUE(j.client.world().resource<ArenaStats>().joined);
  World& world = j.client.world();
  const KindLayout& kind = *j.server.registry().kind(j.server.registry().kind_id(tank_body_kind));
  const int health = kind.field_index("health");
  ASSERT_GE(health, 0);
  struct Step {
    glm::vec2 at;
    int32_t health;
    size_t proxies;
  } steps[] = {
      {{400.0f, 300.0f}, 100, 1}, {{400.0f, 300.0f}, 0, 0}, {{400.0f, 300.0f}, 0, 0}, {{-600.0f, 500.0f}, 100, 1}};
  for (const Step& s : steps) {
    SnapshotState state{++j.tick, {j.server.tank(1, {0.0f, 0.0f}, 1), j.server.tank(2, s.at, 2)}};
    state.entities[1].values[size_t(health)] = s.health;
    j.server.send_snapshot(state, {.last_input_tick = 0, .player = 1, .your_tank = 1, .controls = {}});
    j.land();
    j.client.update(2);
    EXPECT_TRUE(world.resource<ArenaStats>().joined);
    EXPECT_EQ(count_proxies(world), s.proxies) << "health " << s.health;
    world.view<const TankProxy, const Transform>().each([&](Entity, const TankProxy&, const Transform& t) {
      EXPECT_LT(glm::distance(glm::vec2(t.translation), s.at), 20.0f);
    });
  }
}

// Each stand-in is placed where its tank is and driven with its told controls, however the
// snapshot orders them; one it tells nothing of keeps the controls it had.
TEST(JoinedClientStandIns, EachIsDrivenWithTheControlsToldForItsTank) {
  Joined j;
  ASSERT_TRUE(j.client.world().resource<ArenaStats>().joined);
  const std::vector<std::vector<TankControl>> told_orders{
      {{2, 127, 0}, {3, -64, 127}, {4, 0, -127}},
      {{4, 0, -127}, {3, -64, 127}, {2, 127, 0}},
      {{3, -64, 127}, {4, 0, -127}, {2, 127, 0}},
  };
  // Each snapshot has them 150 px further on: each stand-in is moved with its tank.
  std::map<uint32_t, glm::vec2> at{{2, {200.0f, 150.0f}}, {3, {600.0f, 150.0f}}, {4, {1000.0f, 150.0f}}};
  World& world = j.client.world();
  for (const auto& told : told_orders) {
    for (auto& [net, place] : at) place.y += 150.0f;
    SnapshotState state{++j.tick, {j.server.tank(1, {0.0f, 0.0f}, 1)}};
    for (const auto& [net, place] : at) state.entities.push_back(j.server.tank(net, place, uint8_t(net)));
    j.server.send_snapshot(state, {.last_input_tick = 0, .player = 1, .your_tank = 1, .controls = told});
    j.land();
    j.client.update(2);
    size_t seen = 0;
    world.view<const TankProxy, const TankControls, const Transform>().each(
        [&](Entity, const TankProxy&, const TankControls& c, const Transform& t) {
          // Which tank it stands in for: the nearest (they stand 400 px apart).
          uint32_t net = 0;
          for (const auto& [n, place] : at)
            if (glm::distance(glm::vec2(t.translation), place) < 100.0f) net = n;
          ASSERT_NE(net, 0u) << "a stand-in away from every tank";
          const auto mine = std::find_if(told.begin(), told.end(), [&](const TankControl& k) { return k.tank == net; });
          EXPECT_FLOAT_EQ(c.throttle, control_unit(mine->throttle)) << "tank " << net;
          EXPECT_FLOAT_EQ(c.steer, control_unit(mine->steer)) << "tank " << net;
          ++seen;
        });
    EXPECT_EQ(seen, 3u);
  }
}

// The first snapshot and a farewell in one frame: the own tank and the
// stand-ins it made are not built yet when the client leaves, and go all the
// same; the local arena is as at start.
TEST(JoinedClientChurn, AFarewellInTheFrameOfTheFirstSnapshotsLeavesNothingOfTheArena) {
  test::ScriptedArenaServer server;
  test::HeadlessClient client;
  client.update();
  request_connect(client.world(), server.address());
  ASSERT_TRUE(run_until(
      client, server, [&] { return server.joined(); }, 5s));
  World& world = client.world();
  SnapshotState state{50, {server.tank(1, {0.0f, 0.0f}, 1), server.tank(2, {300.0f, 0.0f}, 2)}};
  server.send_snapshot(state, {.last_input_tick = 0, .player = 1, .your_tank = 1, .controls = {{2, 127, 0}}});
  state.tick = 51;
  server.send_snapshot(state, {.last_input_tick = 0, .player = 1, .your_tank = 1, .controls = {{2, 127, 0}}});
  server.send_farewell(Farewell::Reason::server_closing, "bye");
  server.poll();
  std::this_thread::sleep_for(30ms);
  client.update(3);
  EXPECT_FALSE(world.resource<ArenaStats>().joined);
  size_t tanks = 0, own = 0;
  world.view<const Tank>().each([&](Entity e, const Tank&) {
    ++tanks;
    own += world.has<OwnTank>(e) ? 1 : 0;
  });
  EXPECT_EQ(tanks, 2u) << "the local arena's two tanks";
  EXPECT_EQ(own, 0u);
  EXPECT_EQ(count_proxies(world), 0u);
}

// The run that once aborted the client: bots that join and then vanish (the
// server times them out), and many more joining meanwhile, the client's frames
// slow enough that each reads several snapshots.
TEST(JoinedClientChurnWithBots, StaysJoinedWhilePlayersJoinAndOthersTimeOut) {
  test::ChildProcess server({ZARNOK_SERVER_PATH, "127.0.0.1:0"});
  auto text = server.wait_for_rest("Listening on ", 10s);
  ASSERT_TRUE(text);
  const SocketAddress address = SocketAddress::parse(*text).value();
  test::HeadlessClient client;
  client.update();
  request_connect(client.world(), address);
  World& world = client.world();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!world.resource<ArenaStats>().joined && std::chrono::steady_clock::now() < deadline) {
    client.update();
    std::this_thread::sleep_for(15ms);
  }
  ASSERT_TRUE(world.resource<ArenaStats>().joined);
  std::vector<BotReport> first, second;
  std::thread bots([&] {
    first = run_bots(BotOptions{address, 8, 1.5, 11});
    second = run_bots(BotOptions{address, 63, 4.0, 12});
  });
  size_t most = 0;
  const auto end = std::chrono::steady_clock::now() + 6s;
  while (std::chrono::steady_clock::now() < end) {
    client.update();
    most = std::max(most, world.resource<ArenaStats>().players);
    std::this_thread::sleep_for(45ms);
  }
  bots.join();
  EXPECT_TRUE(world.resource<ArenaStats>().joined);
  EXPECT_GT(most, 9u) << "the second bots joined while the client watched";
  size_t joined = 0;
  for (const BotReport& r : second) joined += r.joined ? 1 : 0;
  EXPECT_GT(joined, 0u);
}

}  // namespace
}  // namespace zk
