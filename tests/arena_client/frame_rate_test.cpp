// The joined client at 30, 60 and 144 frames a second (fixed frame times, paced
// in real time) against zarnok-server: the own tank is driven in whole server
// ticks on the engine's fixed tick whatever the frame rate, drawn on between
// them with the frame's part of a tick, and hardly ever corrected.
#include "networking/arena_stats.h"
#include "networking/connect.h"
#include "support/headless/headless_client.h"
#include "support/process/child_process.h"
#include "transport/address.h"

#include "arena_client/arena_client.h"
#include "physics/components.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cmath>
#include <thread>

namespace zk {
namespace {

using namespace std::chrono_literals;

class JoinedClientFrameRate : public testing::TestWithParam<double> {};

TEST_P(JoinedClientFrameRate, DrivesTheOwnTankInWholeTicksAndDrawsItOnEveryFrame) {
  const double fps = GetParam();
  const double dt = 1.0 / fps;
  test::ChildProcess server({ZARNOK_SERVER_PATH, "127.0.0.1:0"});
  auto text = server.wait_for_rest("Listening on ", 10s);
  ASSERT_TRUE(text);
  test::HeadlessClient client(dt);
  World& world = client.world();
  client.update();
  request_connect(world, SocketAddress::parse(*text).value());
  auto next = std::chrono::steady_clock::now();
  auto frame = [&] {
    std::this_thread::sleep_until(next);
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(dt));
    client.update();
  };
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!world.resource<ArenaStats>().joined && std::chrono::steady_clock::now() < deadline) frame();
  ASSERT_TRUE(world.resource<ArenaStats>().joined);
  for (int i = 0; i < int(fps); ++i) frame();  // a second to settle
  Entity own = null_entity;
  world.view<const OwnTank>().each([&](Entity e, const OwnTank&) { own = e; });
  ASSERT_FALSE(own.is_null());
  auto drawn = [&] { return glm::vec2(world.get<GlobalTransform>(own)->translation()); };

  client.keys().press(KeyCode::w);
  const glm::vec2 start = drawn();
  glm::vec2 last = start;
  int frames = 0, not_whole = 0, still = 0;
  double simulated = 0.0;
  for (; frames < int(1.5 * fps); ++frames) {
    frame();
    const std::optional<float> stepped = world.resource<PhysicsConfig>().frame_time;
    ASSERT_TRUE(stepped) << "joined, the physics runs the timeline's ticks";
    const double ticks = double(*stepped) * 60.0;
    if (std::abs(ticks - std::round(ticks)) > 1e-3) ++not_whole;
    simulated += ticks;
    // Once it is under way, every frame's picture moves on.
    const glm::vec2 now = drawn();
    if (glm::distance(now, start) > 20.0f && glm::distance(now, last) < 1e-3f) ++still;
    last = now;
  }
  client.keys().release(KeyCode::w);
  EXPECT_EQ(not_whole, 0) << "every frame drives whole ticks of the server's length";
  EXPECT_NEAR(simulated, 90.0, 12.0) << "a second and a half of ticks, at any frame rate";
  EXPECT_LE(still, 3) << "drawn on between ticks (a tick more or less now and then stands a frame)";
  EXPECT_GT(glm::distance(last, start), 100.0f) << "it drove";
  EXPECT_LE(world.resource<ArenaStats>().corrections_per_second, 3.0) << "alone, hardly ever corrected";
}

INSTANTIATE_TEST_SUITE_P(FramesASecond, JoinedClientFrameRate, testing::Values(30.0, 60.0, 144.0),
                         [](const testing::TestParamInfo<double>& p) { return std::to_string(int(p.param)); });

}  // namespace
}  // namespace zk
