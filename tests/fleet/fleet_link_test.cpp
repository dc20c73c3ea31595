// FleetLink against the recording SDK stand-in, in-process: what it says when
// the gateway comes late, refuses, or is asked to say goodbye.
#include "fleet/fleet_link.h"
#include "support/fleet/sdk_stand_in.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <thread>

namespace zk {
namespace {

using namespace std::chrono_literals;
using test::SdkStandIn;

struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::function<void(const std::string&)> sink() {
    return [this](const std::string& l) {
      std::lock_guard lock(mutex);
      lines.push_back(l);
    };
  }
  size_t count_starting(const std::string& prefix) {
    std::lock_guard lock(mutex);
    size_t n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

FleetOptions options(uint16_t port, Log& log) {
  FleetOptions o;
  o.port = port;
  o.labels = {{"version", "1"}};
  o.call_timeout = 1000ms;
  o.log = log.sink();
  return o;
}

// Players who came and went while the gateway was down never reach it; the
// ones still there do, once, after Ready.
TEST(FleetLink, AGatewayThatComesLateGetsTheStateAsItIsThen) {
  uint16_t port = 0;
  const int refusing = test::reserve_refusing_port(port);
  ASSERT_GE(refusing, 0);
  Log log;
  FleetLink link(options(port, log));
  link.ready();
  link.player_joined("1@a");
  link.player_joined("2@b");
  link.player_left("1@a");
  std::this_thread::sleep_for(500ms);
  ::close(refusing);
  auto sdk = SdkStandIn::start(port);
  ASSERT_TRUE(sdk);
  ASSERT_TRUE(sdk->wait_for([&] { return sdk->players() == std::vector<std::string>{"2@b"}; }, 10s));
  EXPECT_EQ(sdk->count("POST", "/ready"), 1u);
  EXPECT_EQ(sdk->count("POST", "/v1beta1/lists/players:addValue"), 1u);
  EXPECT_EQ(sdk->count("POST", "/v1beta1/lists/players:removeValue"), 0u);
  EXPECT_EQ(log.count_starting("fleet: SDK not reachable yet"), 1u);
  EXPECT_EQ(log.count_starting("fleet: SDK reachable on localhost:"), 1u);
}

// A refused call is tried a few times, then given up with a line; the calls
// after it still go.
TEST(FleetLink, ARefusedCallIsGivenUpAndTheRestGoOn) {
  auto sdk = SdkStandIn::start();
  ASSERT_TRUE(sdk);
  sdk->set_mode(SdkStandIn::Mode::refuse);
  Log log;
  FleetLink link(options(sdk->port(), log));
  link.ready();
  ASSERT_TRUE(sdk->wait_for([&] { return log.count_starting("fleet: giving up POST /ready") == 1; }, 10s));
  EXPECT_EQ(sdk->count("POST", "/ready"), 3u);
  for (size_t i = 1; i <= 3; ++i) {  // three pings refused, told once
    link.health();
    EXPECT_TRUE(sdk->wait_for([&] { return sdk->count("POST", "/health") >= i; }, 10s)) << i;
  }
  EXPECT_EQ(log.count_starting("fleet: POST /health answered 500"), 1u);
  sdk->set_mode(SdkStandIn::Mode::answer);
  const size_t refused_pings = sdk->count("POST", "/health");
  link.health();
  EXPECT_TRUE(sdk->wait_for([&] { return sdk->count("POST", "/health") == refused_pings + 1; }, 10s));
  link.player_joined("1@a");
  EXPECT_TRUE(sdk->wait_for([&] { return sdk->players() == std::vector<std::string>{"1@a"}; }, 10s));
}

// finish waits for a Shutdown still to be said, and no longer than its limit
// (and one call's timeout) for a gateway that never answers.
TEST(FleetLink, FinishDeliversShutdownWithinItsLimit) {
  auto sdk = SdkStandIn::start();
  ASSERT_TRUE(sdk);
  Log log;
  {
    FleetLink link(options(sdk->port(), log));
    link.ready();
    link.shutdown();
    link.finish(5s);
    EXPECT_EQ(sdk->count("POST", "/shutdown"), 1u);
  }
  sdk->set_mode(SdkStandIn::Mode::hang);
  FleetLink stuck(options(sdk->port(), log));
  stuck.ready();
  stuck.shutdown();
  const auto start = std::chrono::steady_clock::now();
  stuck.finish(1500ms);
  // The limit, and at most one call's timeout (1 s here) already under way.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  // At the end it goes straight to Shutdown, past the Ready still unsaid.
  EXPECT_GT(sdk->count("POST", "/shutdown"), 1u) << "the stuck link never tried its Shutdown";
  EXPECT_EQ(log.count_starting("fleet: gave up telling the SDK POST /shutdown at exit"), 1u);
}

}  // namespace
}  // namespace zk
