// The joined client sends its inputs compact to a server that offers it:
// two ticks a datagram, each tick in two datagrams, so that one lost loses
// nothing; to a server that does not, Inputs as before, a datagram a tick.
#include "arena_client/run_with_server.h"
#include "messages/messages.h"
#include "networking/connect.h"
#include "support/arena/scripted_arena_server.h"
#include "support/headless/headless_client.h"

#include <gtest/gtest.h>

#include <map>

namespace zk {
namespace {

using namespace std::chrono_literals;

// Joins, then plays a second and a half with a snapshot every other tick.
std::vector<test::ScriptedArenaServer::HeardInputs> play(uint32_t features) {
  test::ScriptedArenaServer server(features);
  test::HeadlessClient client;
  client.update();
  request_connect(client.world(), server.address());
  EXPECT_TRUE(test::run_until(
      client, server, [&] { return server.joined(); }, 5s));
  const auto start = Clock::now();
  uint32_t tick = 100;
  auto next_snapshot = start;
  test::run_until(
      client, server,
      [&] {
        const auto now = Clock::now();
        if (now >= next_snapshot) {
          server.send_snapshot({tick, {server.tank(1, {0.0f, 0.0f}, 1)}},
                               {.last_input_tick = 0, .player = 1, .your_tank = 1, .controls = {}});
          tick += 2;
          next_snapshot += 33ms;
        }
        return now - start > 1500ms;
      },
      3s);
  return server.inputs_log();
}

TEST(CompactInputsFromTheClient, TwoTicksADatagramEachTickTwice) {
  const auto heard =
      play(arena_feature_snapshots | arena_feature_inputs | arena_feature_controls | arena_feature_compact_inputs);
  ASSERT_GT(heard.size(), 20u);
  std::map<uint32_t, int> carried;  // tick -> datagrams carrying it
  for (const auto& h : heard) {
    EXPECT_TRUE(h.compact);
    EXPECT_LE(h.bytes, 4u + 4 + 4 + 1 + 1 + 6 * compact_frame_size) << "at most two ticks new and two again";
    for (size_t i = 0; i < h.inputs.frames.size(); ++i) ++carried[h.inputs.newest_tick - uint32_t(i)];
  }
  // Between the first datagram and the last, every tick went twice at least.
  const uint32_t first = heard.front().inputs.newest_tick, last = heard[heard.size() - 2].inputs.newest_tick;
  for (uint32_t t = first; t <= last; ++t) EXPECT_GE(carried[t], 2) << "tick " << t;
  // About 30 a second: half the ticks, give or take the frames.
  const double ticks = double(heard.back().inputs.newest_tick - first);
  EXPECT_LT(double(heard.size()), ticks * 0.7);
}

TEST(CompactInputsFromTheClient, AServerThatDoesNotOfferThemGetsInputs) {
  const auto heard = play(arena_feature_snapshots | arena_feature_inputs | arena_feature_controls);
  ASSERT_GT(heard.size(), 20u);
  for (const auto& h : heard) EXPECT_FALSE(h.compact);
}

}  // namespace
}  // namespace zk
