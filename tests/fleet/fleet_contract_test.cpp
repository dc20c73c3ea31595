// zarnok-server under a fleet manager, as far as one machine can show it: the
// real server beside a stand-in for the SDK's REST gateway, written from its
// documented calls, that records every call. Players are real bots on loopback.
#include "bots/bots.h"
#include "server/arena_server.h"
#include "support/fleet/sdk_stand_in.h"
#include "support/process/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <iostream>
#include <thread>

namespace zk {
namespace {

using namespace std::chrono_literals;
using test::SdkStandIn;

struct Server {
  test::ChildProcess process;
  SocketAddress address;
  explicit Server(const std::vector<std::string>& argv) : process(argv) {
    auto text = process.wait_for_rest("Listening on ", 10s);
    EXPECT_TRUE(text) << "the server printed no address";
    if (text) address = SocketAddress::parse(*text).value_or(SocketAddress{});
  }
  bool printed(const std::string& prefix, std::chrono::milliseconds timeout) {
    return process.wait_for_line([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeout).has_value();
  }
};

// The server through env(1), so that the variable is what the fleet sets.
std::vector<std::string> server_argv(uint16_t sdk_port, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv{"/usr/bin/env", fmt::format("AGONES_SDK_HTTP_PORT={}", sdk_port), ZARNOK_SERVER_PATH};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back("127.0.0.1:0");
  return argv;
}

// The recorded calls, one line each, runs of the same call folded ("x 5").
std::string call_sequence(const std::vector<SdkStandIn::Call>& calls) {
  std::string out;
  for (size_t i = 0; i < calls.size();) {
    size_t j = i;
    while (j < calls.size() && calls[j].method == calls[i].method && calls[j].path == calls[i].path &&
           calls[j].body == calls[i].body)
      ++j;
    const auto& c = calls[i];
    out += fmt::format("  {} {} {}{}\n", c.method, c.path, c.body, j - i > 1 ? fmt::format("  x {}", j - i) : "");
    i = j;
  }
  return out;
}

size_t first_index(const std::vector<SdkStandIn::Call>& calls, const std::string& method, const std::string& path) {
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].method == method && calls[i].path == path) return i;
  return calls.size();
}

std::vector<BotReport> run_bots_for(const SocketAddress& server, size_t count, double seconds) {
  BotOptions o;
  o.server = server;
  o.count = count;
  o.seconds = seconds;
  o.fire = false;
  return run_bots(o);
}

// Start, players, empty, shutdown: the whole life of one allocated arena.
TEST(FleetContract, OneArenaFromReadyToShutdown) {
  auto sdk = SdkStandIn::start();
  ASSERT_TRUE(sdk);
  Server server(server_argv(sdk->port(), {"--shutdown-when-empty", "3", "--name", "Contract arena"}));
  ASSERT_TRUE(sdk->wait_for([&] { return sdk->count("POST", "/ready") == 1; }, 10s)) << call_sequence(sdk->calls());
  ASSERT_TRUE(sdk->wait_for([&] { return sdk->labels().size() == 2; }, 10s)) << call_sequence(sdk->calls());
  EXPECT_EQ(sdk->capacity(), "64");
  EXPECT_EQ(sdk->labels(), (std::vector<std::pair<std::string, std::string>>{{"version", "1"}, {"features", fmt::format("{:#x}", server_features)}}));
  EXPECT_TRUE(server.printed("fleet: SDK reachable on localhost:", 5s));

  // Two players, seen in the list while they play; ready and empty, the arena waits.
  std::vector<std::string> seen;
  std::thread watcher([&] {
    sdk->wait_for([&] { return sdk->players().size() == 2; }, 15s);
    seen = sdk->players();
    sdk->set_state("Allocated");  // the allocator hands the arena to a match
  });
  const auto reports = run_bots_for(server.address, 2, 3.0);
  watcher.join();
  for (const auto& r : reports) EXPECT_TRUE(r.joined) << to_string(r);
  ASSERT_EQ(seen.size(), 2u) << call_sequence(sdk->calls());
  for (const auto& p : seen) EXPECT_NE(p.find('@'), std::string::npos) << p;

  // They leave (silent bots are forgotten after 2 s); 3 s empty, then Shutdown.
  EXPECT_TRUE(sdk->wait_for([&] { return sdk->players().empty(); }, 15s)) << call_sequence(sdk->calls());
  EXPECT_TRUE(sdk->wait_for([&] { return sdk->count("POST", "/shutdown") == 1; }, 15s)) << call_sequence(sdk->calls());
  EXPECT_TRUE(server.printed("Closing the arena (0 players told)", 10s));

  const auto calls = sdk->calls();
  EXPECT_EQ(sdk->count("POST", "/ready"), 1u);
  EXPECT_GE(sdk->count("POST", "/health"), 2u);
  EXPECT_EQ(sdk->count("POST", "/v1beta1/lists/players:addValue"), 2u);
  EXPECT_EQ(sdk->count("POST", "/v1beta1/lists/players:removeValue"), 2u);
  // Ready before anything else the arena says; Shutdown the last word.
  EXPECT_EQ(first_index(calls, "POST", "/ready"), 0u) << call_sequence(calls);
  EXPECT_EQ(calls.back().path, "/shutdown") << call_sequence(calls);
  std::cout << "The SDK's calls over one arena's life:\n" << call_sequence(calls);
}

// Health comes from the tick: a stopped process sends none, a resumed one
// sends them again, and Ready is never said twice.
TEST(FleetContract, HealthStopsWhileTheTickIsStopped) {
  auto sdk = SdkStandIn::start();
  ASSERT_TRUE(sdk);
  Server server(server_argv(sdk->port()));
  ASSERT_TRUE(sdk->wait_for([&] { return sdk->count("POST", "/health") >= 2; }, 15s)) << call_sequence(sdk->calls());

  ASSERT_EQ(::kill(server.process.pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(500ms);  // a ping already on its way lands
  const size_t stopped_at = sdk->count("POST", "/health");
  std::this_thread::sleep_for(5s);  // two and a half ping periods
  const size_t after_stop = sdk->count("POST", "/health");
  ASSERT_EQ(::kill(server.process.pid(), SIGCONT), 0);
  EXPECT_EQ(after_stop, stopped_at) << "pings came from a stopped server";
  // Generous: a resumed process on a loaded machine first catches up its calls in flight.
  EXPECT_TRUE(sdk->wait_for([&] { return sdk->count("POST", "/health") >= after_stop + 2; }, 40s))
      << call_sequence(sdk->calls());
  EXPECT_EQ(sdk->count("POST", "/ready"), 1u);
}

// The SDK's sidecar may start after the server: Ready still comes, and the
// log says once that it is reachable.
TEST(FleetContract, ASidecarThatStartsLaterStillGetsReady) {
  uint16_t port = 0;
  const int refusing = test::reserve_refusing_port(port);
  ASSERT_GE(refusing, 0);
  Server server(server_argv(port));
  EXPECT_TRUE(server.printed("fleet: SDK not reachable yet", 10s));
  std::this_thread::sleep_for(1s);
  ::close(refusing);
  auto sdk = SdkStandIn::start(port);
  ASSERT_TRUE(sdk) << "port " << port << " was taken in between";
  EXPECT_TRUE(sdk->wait_for([&] { return sdk->count("POST", "/ready") == 1; }, 10s)) << call_sequence(sdk->calls());
  EXPECT_TRUE(server.printed("fleet: SDK reachable on localhost:", 5s));
  EXPECT_TRUE(sdk->wait_for([&] { return sdk->count("POST", "/health") >= 1; }, 10s));
  size_t reachable_lines = 0;
  for (const auto& l : server.process.lines()) reachable_lines += l.rfind("fleet: SDK reachable", 0) == 0 ? 1 : 0;
  EXPECT_EQ(reachable_lines, 1u);
}

// A gateway that answers errors or never answers costs the fleet's thread, not
// the tick: players keep getting snapshots at the tick's pace.
struct BadSdkCase {
  const char* name;
  SdkStandIn::Mode mode;
};

class FleetBadSdk : public testing::TestWithParam<BadSdkCase> {};

TEST_P(FleetBadSdk, NeverStallsTheTick) {
  auto sdk = SdkStandIn::start();
  ASSERT_TRUE(sdk);
  sdk->set_mode(GetParam().mode);
  Server server(server_argv(sdk->port()));
  ASSERT_TRUE(sdk->wait_for([&] { return sdk->count("POST", "/ready") >= 1; }, 10s));
  const auto reports = run_bots_for(server.address, 2, 4.0);
  for (const auto& r : reports) {
    EXPECT_TRUE(r.joined && r.stayed) << to_string(r);
    // 30 snapshots a second for about 3.5 s once joined; a tick held by a call
    // would leave a gap of the call's 2 s timeout or more.
    EXPECT_GE(r.snapshots, 50u) << to_string(r);
    EXPECT_LT(r.longest_gap_ms, 1500.0) << to_string(r);
  }
  EXPECT_TRUE(server.process.running());
}

INSTANTIATE_TEST_SUITE_P(Gateways, FleetBadSdk,
                         testing::Values(BadSdkCase{"AnswersErrors", SdkStandIn::Mode::refuse},
                                         BadSdkCase{"Hangs", SdkStandIn::Mode::hang}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace zk
